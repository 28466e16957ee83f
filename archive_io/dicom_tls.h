// DICOM over TLS for the archive's associations, through DCMTK's TLS layer
// over OpenSSL: TLS 1.2 or later with the BCP 195 cipher suites; the archive's
// certificate verified against the trusted CA, and against the archive's host
// name when it is named by one, unless verification is turned off; the
// console's certificate offered when one is set. Failures are told in the
// operator's words: whose certificate was refused, and why (expired, not
// signed by a trusted CA, not for this host). Each TLS connection's socket is
// made known to the SendStop, as plain connections are.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/dcmlayer.h>
#include <dcmtk/ofstd/ofcond.h>

#include "archive_io/pacs_connection.h"
#include "archive_io/send_stop.h"
#include "archive_io/status.h"

namespace archive {

class TlsLayer;
class TlsListenerLayer;

// The transport of one association: `plain` when the connection's TLS is
// off, otherwise a TLS layer made from its settings. Must outlive the
// association (make it before the DcmSCU).
class AssociationTransport {
public:
    AssociationTransport(const PacsConnection& connection, SendStop& stop,
                         DcmTransportLayer& plain);
    ~AssociationTransport();
    AssociationTransport(const AssociationTransport&) = delete;
    AssociationTransport& operator=(const AssociationTransport&) = delete;

    // Why TLS cannot be used (a file missing or unusable, a key that does not
    // belong to the certificate); success for plain DICOM.
    const Status& ready() const { return m_ready; }
    DcmTransportLayer& layer();
    // The association failed with `condition`: the TLS reason when there is
    // one, else DCMTK's text.
    std::string explain(const OFCondition& condition) const;

private:
    DcmTransportLayer& m_plain;
    std::unique_ptr<TlsLayer> m_tls;
    Status m_ready = Status::success();
};

// The transport of the storage commitment listener, where the archive is the
// one that connects: plain when TLS is off; otherwise the console's
// certificate (needed here) offered and, unless verification is off, the
// archive's certificate required and verified against the trusted CA, so that
// a report from a peer the CA does not vouch for is never read. Each refused
// handshake is told to `refused`, on the listener's thread.
class ListenerTransport {
public:
    using RefusedFunction =
        std::function<void(const std::string& address, const std::string& reason)>;

    // A peer's handshake may take at most `handshakeSeconds`.
    ListenerTransport(const DicomTls& tls, int handshakeSeconds, RefusedFunction refused);
    ~ListenerTransport();
    ListenerTransport(const ListenerTransport&) = delete;
    ListenerTransport& operator=(const ListenerTransport&) = delete;

    // Why TLS cannot be used; success for plain DICOM.
    const Status& ready() const { return m_ready; }
    // The TLS layer; nullptr for plain DICOM.
    DcmTransportLayer* layer();

private:
    std::unique_ptr<TlsListenerLayer> m_tls;
    Status m_ready = Status::success();
};

} // namespace archive
