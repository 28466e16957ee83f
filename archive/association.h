// An association to the archive (or the worklist provider) through DCMTK's
// network layer, set up the one way every DICOM service of the console uses:
// titles, peer and time-outs from a PacsConnection, SIGPIPE held while it
// lives, and the connected socket known to a SendStop so that another thread
// can cut it. The caller adds presentation contexts through scu(), calls
// open(), and then sends its requests.
//
// One thread uses an association at a time. DCMTK keeps the connect and
// socket time-outs process-wide; each association sets them from its
// connection.
#pragma once

#include <csignal>
#include <functional>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/dcmlayer.h>
#include <dcmtk/dcmnet/scu.h>

#include "archive/pacs_connection.h"
#include "archive/send_stop.h"

namespace archive {

// A broken connection must fail the request, not kill the console: SIGPIPE
// is held back on this thread while DCMTK writes, and one raised meanwhile is
// taken before it would be delivered.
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

// Hands each connected socket to `stop` for as long as it is open.
class StoppableLayer : public DcmTransportLayer {
public:
    explicit StoppableLayer(SendStop& stop) : m_stop(stop) { }
    DcmTransportConnection* createConnection(DcmNativeSocketType socket, OFBool) override;

private:
    SendStop& m_stop;
};

class PacsAssociation {
public:
    // Configures the SCU from `connection` (which checkPacsConnection
    // accepted); SendStop::cutNow on `stop` (when given) ends the
    // association at once.
    PacsAssociation(const PacsConnection& connection, SendStop* stop);

    DcmSCU& scu() { return m_scu; }
    // Called with each C-FIND answer as it arrives (the SCU then frees it);
    // returning false stops waiting for further answers, after which the
    // association must be aborted.
    using FindAnswerHandler = std::function<bool(QRResponse& answer)>;
    void setFindAnswerHandler(FindAnswerHandler handler)
    {
        m_scu.m_onFindAnswer = std::move(handler);
    }
    // Opens the network and requests the association with the presentation
    // contexts added so far.
    OFCondition open();

private:
    // DCMTK keeps the transport layer to its TLS subclass; this opens it to ours.
    class Scu : public DcmSCU {
    public:
        using DcmSCU::useSecureConnection;
        OFCondition handleFINDResponse(T_ASC_PresentationContextID context, QRResponse* answer,
                                       OFBool& waitForNextResponse) override;
        FindAnswerHandler m_onFindAnswer;
    };

    // Declared in this order so that the SCU, whose destructor may still
    // write, goes first, while SIGPIPE is held and the layer still exists.
    SigpipeHeld m_held;
    SendStop m_noStop;
    StoppableLayer m_layer;
    Scu m_scu;
};

// The two uncompressed Little Endian transfer syntaxes, for a context that
// carries no pixel data of its own encoding.
OFList<OFString> uncompressedSyntaxes();

} // namespace archive
