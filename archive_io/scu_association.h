// Opening an association to the archive as its user (SCU), the one way every
// request of this library (echo, store, storage commitment) reaches it: the
// connection's AE titles, address and time-outs applied, SIGPIPE held back,
// and the connected socket handed to a SendStop so that another thread can
// cut the association short.
#pragma once

#include <csignal>
#include <functional>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/scu.h>

#include <string>

#include "archive_io/dicom_tls.h"
#include "archive_io/pacs_connection.h"
#include "archive_io/send_stop.h"

class DcmTransportLayer;

namespace archive {

// A broken connection must fail the request, not kill the console: SIGPIPE
// is held back on this thread while DCMTK writes, and one raised meanwhile
// is taken before it would be delivered. Make it before the SCU, whose
// destructor may still write.
class SigpipeHeld {
public:
    SigpipeHeld();
    ~SigpipeHeld();
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_bAlreadyPending = false;
};

// An SCU set up for `connection` whose sockets `stop` (or a stop of its own)
// can shut down. Add the presentation contexts, then call open().
class ScuAssociation {
public:
    ScuAssociation(const PacsConnection& connection, SendStop* stop);
    ~ScuAssociation();
    ScuAssociation(const ScuAssociation&) = delete;
    ScuAssociation& operator=(const ScuAssociation&) = delete;

    DcmSCU& scu();
    // Called with each C-FIND answer as it arrives (the SCU then frees it);
    // returning false stops waiting for further answers, after which the
    // association must be aborted.
    using FindAnswerHandler = std::function<bool(QRResponse& answer)>;
    void setFindAnswerHandler(FindAnswerHandler handler);
    // Opens the network and requests the association, plain or over TLS as
    // the connection says.
    OFCondition open();
    // Why open() or a request failed, in the operator's words: the TLS
    // reason when there is one, else DCMTK's text.
    std::string explain(const OFCondition& condition) const;
    // Releases it when open; aborts it after a failure that left it out of step.
    void release();
    void abort();

private:
    class Scu;
    SendStop m_noStop;
    DcmTransportLayer* m_layer;        // outlives the SCU
    AssociationTransport* m_transport; // plain or TLS over m_layer; outlives the SCU
    Scu* m_scu;
};

// DCMTK reports each association step at its info level; the event log has
// our own lines, so only its warnings and errors reach stderr. Once a process.
void quietDcmtkLog();

// Uncompressed transfer syntaxes, explicit first.
OFList<OFString> uncompressedSyntaxes();

} // namespace archive
