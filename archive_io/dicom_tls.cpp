/*
 * Builds the TLS transport layers for the console's outgoing associations and for its storage
 * commitment listener, and turns handshake failures into readable reasons. AssociationTransport
 * and ListenerTransport check the settings, initialise OpenSSL once and configure a TlsLayer or
 * TlsListenerLayer, keeping the setup result in m_ready. Each layer's createConnection wraps a
 * socket in its own connection class. Outgoing connections attach their socket to a SendStop and
 * record alerts and verification results in the layer's TlsTrouble for explain. Incoming
 * connections bound the handshake time and report a refused peer through the callback.
 */
#include "archive_io/dicom_tls.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <arpa/inet.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <dcmtk/dcmtls/tlslayer.h>
#include <dcmtk/dcmtls/tlstrans.h>

namespace archive {

namespace {

// What went wrong on the wire, kept by the layer for the caller: the alert
// the archive sent, and our own verification of its certificate.
struct TlsTrouble {
    // Set by noteAlert from the archive's alerts, except close_notify.
    int alertFromArchive = -1; // TLS alert description, -1: none
    // Filled from SSL_get_verify_result only after a failed client handshake.
    long verifyResult = X509_V_OK;
    bool handshakeFailed = false;
};

// One ex-data slot, allocated on first use through a function-local static. Under it each session
// points to its layer's TlsTrouble.
int troubleIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Alerts are the only word the archive gives on why it refused us; with
// TLS 1.3 they come after the handshake, on the first read.
void noteAlert(const SSL* ssl, int where, int value)
{
    // Only alerts received from the peer matter; alerts we send and other state changes pass. The
    // low byte of value is the alert description.
    if ((where & SSL_CB_READ_ALERT) == 0)
        return;
    auto* trouble = static_cast<TlsTrouble*>(SSL_get_ex_data(ssl, troubleIndex()));
    const int description = value & 0xFF;
    if (trouble != nullptr && description != SSL_AD_CLOSE_NOTIFY)
        trouble->alertFromArchive = description;
}

// An encrypted key would make OpenSSL ask for its passphrase on the
// terminal; the console cannot answer, so loading fails instead.
int noPassphrase(char*, int, int, void*)
{
    // Returning 0 gives OpenSSL an empty passphrase, so an encrypted key fails to load.
    return 0;
}

bool isIpAddress(const std::string& host)
{
    in_addr address{};
    // Only IPv4 literals are recognised; configure sets a host name check for anything else.
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1;
}

// What our verification found wrong with a peer's certificate; `whose`
// names it ("the archive's", "its").
std::string certificateProblem(long result, const std::string& whose)
{
    // Issuer, self-signed and signature errors share one untrusted-CA message; other results fall
    // back to OpenSSL's text.
    switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return whose + " certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return whose + " certificate is not valid yet";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        return whose + " certificate is not signed by the trusted CA";
    default:
        return whose + " certificate was not accepted: " + X509_verify_cert_error_string(result);
    }
}

// A TLS session over `socket` from `layer`'s settings; nullptr when OpenSSL cannot make one.
SSL* sessionOver(DcmTLSTransportLayer& layer, DcmNativeSocketType socket)
{
    // Each connection gets its own session from the layer's shared SSL_CTX, so what configure set
    // applies to it.
    SSL* ssl = SSL_new(layer.getNativeHandle());
    if (ssl != nullptr)
        SSL_set_fd(ssl, int(socket));
    return ssl;
}

// A TLS connection whose socket `stop` can shut down from another thread.
class StoppableTlsConnection : public DcmTLSConnection {
public:
    // Links the session to the layer's TlsTrouble before any handshake so noteAlert can record
    // alerts, and registers the socket with stop. The destructor, close and
    // closeTransportConnection detach it.
    StoppableTlsConnection(DcmNativeSocketType socket, SSL* ssl, SendStop& stop,
                           TlsTrouble& trouble)
        : DcmTLSConnection(socket, ssl), m_ssl(ssl), m_stop(stop), m_socket(int(socket)),
          m_trouble(trouble)
    {
        SSL_set_ex_data(ssl, troubleIndex(), &trouble);
        SSL_set_info_callback(ssl, noteAlert);
        m_stop.attach(m_socket);
    }
    ~StoppableTlsConnection() override { m_stop.detach(m_socket); }
    // A failed handshake keeps OpenSSL's verification result for the layer's explain.
    OFCondition clientSideHandshake() override
    {
        const OFCondition condition = DcmTLSConnection::clientSideHandshake();
        if (condition.bad()) {
            m_trouble.handshakeFailed = true;
            m_trouble.verifyResult = SSL_get_verify_result(m_ssl);
        }
        return condition;
    }
    ssize_t write(void* buffer, size_t size) override
    {
        const ssize_t written = DcmTLSConnection::write(buffer, size);
        // With TLS 1.3 an archive that refuses our certificate says so after
        // the handshake and resets the connection; its alert is still in the
        // receive queue, and one read hands it to noteAlert.
        if (written < 0 && (errno == ECONNRESET || errno == EPIPE)
            && m_trouble.alertFromArchive < 0) {
            char byte = 0;
            ERR_clear_error();
            // The read's result is ignored; it exists only to drive the info callback. Clearing
            // the error queue before and after leaves no stray OpenSSL errors behind.
            SSL_read(m_ssl, &byte, 1);
            ERR_clear_error();
        }
        return written;
    }
    // The socket leaves stop before the base class closes it.
    void close() override
    {
        m_stop.detach(m_socket);
        DcmTLSConnection::close();
    }
    void closeTransportConnection() override
    {
        m_stop.detach(m_socket);
        DcmTLSConnection::closeTransportConnection();
    }

private:
    SSL* m_ssl;
    SendStop& m_stop;
    const int m_socket;
    TlsTrouble& m_trouble;
};

// Empty when path names a regular file, otherwise a message naming what and path. Only existence
// and file type are checked.
std::string fileProblem(const std::string& what, const std::string& path)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0)
        return "TLS: the " + what + " " + path + " does not exist or cannot be reached";
    if (!S_ISREG(status.st_mode))
        return "TLS: the " + what + " " + path + " is not a regular file";
    return {};
}

// TLS 1.2 or later with the BCP 195 suites, no passphrase prompt, and the
// console's certificate and key when they are set.
Status setUpCommon(DcmTLSTransportLayer& layer, const DicomTls& tls)
{
    // Shared by both layers. The passphrase callback is set before any key is loaded.
    SSL_CTX* context = layer.getNativeHandle();
    if (context == nullptr)
        return Status::failure("TLS: OpenSSL could not be set up");
    SSL_CTX_set_default_passwd_cb(context, noPassphrase);
    if (layer.setTLSProfile(TSP_Profile_BCP195).bad() || layer.activateCipherSuites().bad()
        || SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1)
        return Status::failure("TLS: the TLS 1.2 cipher suites could not be set up");
    // Without a certificate the console offers none, and the private key is not looked at.
    if (tls.certificate.empty())
        return Status::success();
    if (std::string problem = fileProblem("certificate", tls.certificate); !problem.empty())
        return Status::failure(problem);
    if (std::string problem = fileProblem("private key", tls.privateKey); !problem.empty())
        return Status::failure(problem);
    struct stat key { };
    // A key that other users can read is refused before it is loaded.
    if (::stat(tls.privateKey.c_str(), &key) == 0 && (key.st_mode & S_IROTH) != 0)
        return Status::failure("TLS: the private key " + tls.privateKey
                               + " can be read by every user; make it owner-only");
    // The key first: OpenSSL refuses a key that does not match a
    // certificate already loaded without saying which is wrong.
    if (layer.setPrivateKeyFile(tls.privateKey.c_str(), DCF_Filetype_PEM).bad())
        return Status::failure("TLS: the private key " + tls.privateKey
                               + " cannot be loaded (it must be PEM and not encrypted)");
    if (layer.setCertificateFile(tls.certificate.c_str(), DCF_Filetype_PEM).bad())
        return Status::failure("TLS: the certificate " + tls.certificate
                               + " is not a PEM certificate");
    if (!layer.checkPrivateKeyMatchesCertificate())
        return Status::failure("TLS: the private key " + tls.privateKey
                               + " does not belong to the certificate " + tls.certificate);
    return Status::success();
}

// Loads the CA that verifies the peer's certificate; both layers call it only when verifyPeer is
// set.
Status loadTrustedCa(DcmTLSTransportLayer& layer, const DicomTls& tls)
{
    if (std::string problem = fileProblem("trusted CA", tls.trustedCa); !problem.empty())
        return Status::failure(problem);
    if (layer.addTrustedCertificateFile(tls.trustedCa.c_str(), DCF_Filetype_PEM).bad())
        return Status::failure("TLS: the trusted CA " + tls.trustedCa
                               + " holds no PEM certificate");
    return Status::success();
}

// OpenSSL's global setup runs once per process, whichever transport is built first.
void initialiseOpenSsl()
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { DcmTLSTransportLayer::initializeOpenSSL(); });
}

} // namespace

// The client layer for outgoing associations. It keeps the host and the verify setting for
// explain, and gathers trouble from the connections it creates.
class TlsLayer : public DcmTLSTransportLayer {
public:
    explicit TlsLayer(SendStop& stop)
        : DcmTLSTransportLayer(NET_REQUESTOR, nullptr, OFFalse), m_stop(stop)
    {
    }

    Status configure(const DicomTls& tls, const std::string& host)
    {
        SSL_CTX* context = getNativeHandle();
        if (context == nullptr)
            return Status::failure("TLS: OpenSSL could not be set up");
        // Stored before the rest of the setup, so explain has them even if a later step fails.
        m_bVerify = tls.verifyPeer;
        m_host = host;
        if (Status set = setUpCommon(*this, tls); !set.ok())
            return set;
        if (tls.verifyPeer) {
            if (Status trusted = loadTrustedCa(*this, tls); !trusted.ok())
                return trusted;
            // A certificate for any host the CA signed must not pass for this one.
            if (!isIpAddress(host)
                && X509_VERIFY_PARAM_set1_host(SSL_CTX_get0_param(context), host.c_str(), 0) != 1)
                return Status::failure("TLS: the host name " + host + " cannot be checked");
            // With verification on, the handshake fails unless the archive presents a certificate
            // that passes the CA and host checks.
            setCertificateVerification(DCV_requireCertificate);
        } else {
            setCertificateVerification(DCV_ignoreCertificate);
        }
        return Status::success();
    }

    DcmTransportConnection* createConnection(DcmNativeSocketType socket, OFBool) override
    {
        // A session OpenSSL cannot make yields no connection at all.
        SSL* ssl = sessionOver(*this, socket);
        return ssl == nullptr ? nullptr
                              : new StoppableTlsConnection(socket, ssl, m_stop, m_trouble);
    }

    // Picks one reason. A failed verification of the archive's certificate during our handshake
    // comes first, then the archive's alert, then a bare handshake failure. The result is empty
    // when nothing was recorded, so the caller falls back to DCMTK's text.
    std::string explain() const
    {
        if (m_trouble.handshakeFailed && m_bVerify && m_trouble.verifyResult != X509_V_OK)
            return archiveCertificate(m_trouble.verifyResult);
        switch (m_trouble.alertFromArchive) {
        case -1:
            break;
        case SSL_AD_CERTIFICATE_EXPIRED:
            return "the archive refused the console's certificate: it has expired";
        case SSL_AD_UNKNOWN_CA:
        case SSL_AD_BAD_CERTIFICATE:
        case SSL_AD_CERTIFICATE_UNKNOWN:
            return "the archive refused the console's certificate: it is not signed by a CA "
                   "the archive trusts";
        case SSL_AD_CERTIFICATE_REQUIRED:
            return "the archive requires a certificate from the console and none is set";
        case SSL_AD_PROTOCOL_VERSION:
            return "the archive does not offer TLS 1.2 or later";
        default:
            return std::string("the archive ended the TLS connection: ")
                + SSL_alert_desc_string_long(m_trouble.alertFromArchive);
        }
        if (m_trouble.handshakeFailed)
            return "no TLS connection could be made (does the archive take DICOM over TLS on "
                   "this port?)";
        return {};
    }

private:
    std::string archiveCertificate(long result) const
    {
        // The host name check set in configure reports a mismatch as its own result.
        if (result == X509_V_ERR_HOSTNAME_MISMATCH)
            return "the archive's certificate is not for the host " + m_host;
        return certificateProblem(result, "the archive's");
    }

    SendStop& m_stop;
    // Written by every connection this layer creates; each connection holds a reference, so the
    // layer must outlive them.
    TlsTrouble m_trouble;
    bool m_bVerify = true;
    std::string m_host;
};

// With TLS off no TLS layer is built and m_ready keeps its initial value. Otherwise the settings
// are checked, OpenSSL is initialised and the layer configured, with any failure left in m_ready.
AssociationTransport::AssociationTransport(const PacsConnection& connection, SendStop& stop,
                                           DcmTransportLayer& plain)
    : m_plain(plain)
{
    if (!connection.tls.enabled)
        return;
    m_ready = checkDicomTls(connection.tls);
    if (!m_ready.ok())
        return;
    initialiseOpenSsl();
    m_tls = std::make_unique<TlsLayer>(stop);
    m_ready = m_tls->configure(connection.tls, connection.host);
}

AssociationTransport::~AssociationTransport() = default;

// m_tls exists even when configure failed, so the TLS layer is returned then too; m_ready tells
// whether it is usable.
DcmTransportLayer& AssociationTransport::layer()
{
    return m_tls ? static_cast<DcmTransportLayer&>(*m_tls) : m_plain;
}

// TLS reasons replace DCMTK's condition text only when the layer recorded one.
std::string AssociationTransport::explain(const OFCondition& condition) const
{
    if (m_tls)
        if (std::string reason = m_tls->explain(); !reason.empty())
            return "TLS: " + reason;
    return condition.text();
}

namespace {

std::string peerAddress(int socket)
{
    // Only IPv4 peers get an address; anything else is reported as unknown.
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    char text[INET_ADDRSTRLEN] = {};
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) != 0
        || peer.sin_family != AF_INET
        || ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) == nullptr)
        return "an unknown address";
    return text;
}

// Why a peer's handshake with the listener failed, from our verification of
// its certificate and OpenSSL's first error.
std::string refusalReason(long verifyResult, unsigned long error)
{
    // Our verification result is checked first, then OpenSSL's first queued error. SSL-library
    // reasons map to plain wording, and error 0 means the peer closed during the handshake.
    if (verifyResult != X509_V_OK)
        return certificateProblem(verifyResult, "its");
    if (ERR_GET_LIB(error) == ERR_LIB_SSL) {
        switch (ERR_GET_REASON(error)) {
        case SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE:
            return "it offered no certificate";
        case SSL_R_WRONG_VERSION_NUMBER:
        case SSL_R_UNKNOWN_PROTOCOL:
        case SSL_R_HTTP_REQUEST:
        case SSL_R_PACKET_LENGTH_TOO_LONG:
            return "it does not speak TLS (plain DICOM?)";
        case SSL_R_UNSUPPORTED_PROTOCOL:
            return "it does not offer TLS 1.2 or later";
        default:
            break;
        }
    }
    if (error == 0)
        return "it ended the connection during the TLS handshake";
    const char* reason = ERR_reason_error_string(error);
    return std::string("the TLS handshake failed: ") + (reason != nullptr ? reason : "unknown");
}

// A connection to the listener whose failed handshake is told, with the
// peer's address and why, before DCMTK drops it.
class AcceptedTlsConnection : public DcmTLSConnection {
public:
    // m_refused refers to the listener layer's function, which must outlive this connection.
    AcceptedTlsConnection(DcmNativeSocketType socket, SSL* ssl, int handshakeSeconds,
                          const ListenerTransport::RefusedFunction& refused)
        : DcmTLSConnection(socket, ssl), m_ssl(ssl), m_handshakeSeconds(handshakeSeconds),
          m_refused(refused)
    {
    }
    OFCondition serverSideHandshake() override
    {
        // The socket blocks here; a peer that connects and says nothing must
        // not hold the listener longer than over plain DICOM.
        const int socket = int(getSocket());
        // The socket's current receive time-out is saved and restored afterwards; if it cannot be
        // read, no bound is set.
        timeval previous{};
        socklen_t size = sizeof previous;
        const bool bounded = ::getsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &previous, &size) == 0;
        const timeval bound{m_handshakeSeconds, 0};
        if (bounded)
            ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        // Clears stale errors so that ERR_peek_error below sees only this handshake's.
        ERR_clear_error();
        const int accepted = SSL_accept(m_ssl);
        // On a blocking socket only the time-out leaves OpenSSL wanting more.
        const bool timedOut =
            accepted != 1 && SSL_get_error(m_ssl, accepted) == SSL_ERROR_WANT_READ;
        // Restored before any return, so later DICOM reads keep the socket's own time-out.
        if (bounded)
            ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &previous, sizeof previous);
        if (accepted == 1)
            return EC_Normal;
        // With handshakeSeconds 10 a silent peer gives "TLS: it said nothing for 10 s".
        const std::string reason = "TLS: "
            + (timedOut ? "it said nothing for " + std::to_string(m_handshakeSeconds) + " s"
                        : refusalReason(SSL_get_verify_result(m_ssl), ERR_peek_error()));
        ERR_clear_error();
        // The reason goes to the callback with the peer's address and also into the returned
        // condition.
        if (m_refused)
            m_refused(peerAddress(int(getSocket())), reason);
        return makeOFCondition(OFM_dcmtls, 1, OF_error, reason.c_str());
    }

private:
    SSL* m_ssl;
    const int m_handshakeSeconds;
    const ListenerTransport::RefusedFunction& m_refused;
};

} // namespace

// The server layer for the storage commitment listener. It cannot run without the console's
// certificate and key, which it presents to peers.
class TlsListenerLayer : public DcmTLSTransportLayer {
public:
    TlsListenerLayer(int handshakeSeconds, ListenerTransport::RefusedFunction refused)
        : DcmTLSTransportLayer(NET_ACCEPTOR, nullptr, OFFalse),
          m_handshakeSeconds(handshakeSeconds), m_refused(std::move(refused))
    {
    }

    Status configure(const DicomTls& tls)
    {
        if (tls.certificate.empty())
            return Status::failure("TLS: the storage commitment listener needs the console's "
                                   "certificate and private key");
        if (Status set = setUpCommon(*this, tls); !set.ok())
            return set;
        // Without verification, any peer that completes the handshake is accepted.
        if (!tls.verifyPeer) {
            setCertificateVerification(DCV_ignoreCertificate);
            return Status::success();
        }
        if (Status trusted = loadTrustedCa(*this, tls); !trusted.ok())
            return trusted;
        // The archive's reports are believed only from a peer the CA vouches for.
        setCertificateVerification(DCV_requireCertificate);
        return Status::success();
    }

    DcmTransportConnection* createConnection(DcmNativeSocketType socket, OFBool) override
    {
        SSL* ssl = sessionOver(*this, socket);
        return ssl == nullptr
            ? nullptr
            : new AcceptedTlsConnection(socket, ssl, m_handshakeSeconds, m_refused);
    }

private:
    const int m_handshakeSeconds;
    const ListenerTransport::RefusedFunction m_refused;
};

// Same order as AssociationTransport: check the settings, initialise OpenSSL, then configure, with
// the result in m_ready.
ListenerTransport::ListenerTransport(const DicomTls& tls, int handshakeSeconds,
                                     RefusedFunction refused)
{
    if (!tls.enabled)
        return;
    m_ready = checkDicomTls(tls);
    if (!m_ready.ok())
        return;
    initialiseOpenSsl();
    m_tls = std::make_unique<TlsListenerLayer>(handshakeSeconds, std::move(refused));
    m_ready = m_tls->configure(tls);
}

ListenerTransport::~ListenerTransport() = default;

// Null when TLS is off; the listener then has no TLS layer.
DcmTransportLayer* ListenerTransport::layer()
{
    return m_tls.get();
}

} // namespace archive
