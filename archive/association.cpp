#include "archive/association.h"

#include <ctime>
#include <mutex>

#include <pthread.h>

#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/oflog/oflog.h>

namespace archive {

namespace {

// A plain TCP connection whose socket `stop` can shut down from another
// thread. DCMTK hands each connected socket to its transport layer, which
// is how the socket becomes known before the association is requested.
class StoppableConnection : public DcmTCPConnection {
public:
    StoppableConnection(DcmNativeSocketType socket, SendStop& stop)
        : DcmTCPConnection(socket), m_stop(stop), m_socket(int(socket))
    {
        m_stop.attach(m_socket);
    }
    ~StoppableConnection() override { m_stop.detach(m_socket); }
    void close() override
    {
        m_stop.detach(m_socket);
        DcmTCPConnection::close();
    }
    void closeTransportConnection() override
    {
        m_stop.detach(m_socket);
        DcmTCPConnection::closeTransportConnection();
    }

private:
    SendStop& m_stop;
    const int m_socket;
};

void configure(DcmSCU& scu, const PacsConnection& connection)
{
    // DCMTK reports each association step at its info level; the event log
    // has our own lines, so only its warnings and errors reach stderr.
    static std::once_flag quiet;
    std::call_once(quiet, [] { OFLog::configure(OFLogger::WARN_LOG_LEVEL); });
    const auto timeout = Uint32(connection.timeoutSeconds);
    scu.setAETitle(connection.callingAeTitle.c_str());
    scu.setPeerAETitle(connection.calledAeTitle.c_str());
    scu.setPeerHostName(connection.host.c_str());
    scu.setPeerPort(connection.port);
    scu.setConnectionTimeout(Sint32(timeout));
    // Without these a peer that stops reading mid-message would hold the
    // thread for a minute (DCMTK's default) whatever the setting.
    dcmSocketSendTimeout.set(Sint32(timeout));
    dcmSocketReceiveTimeout.set(Sint32(timeout));
    scu.setACSETimeout(timeout);
    scu.setDIMSETimeout(timeout);
    // Non-blocking, so that the DIMSE time-out bounds every wait for an answer.
    scu.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
}

} // namespace

SigpipeHeld::SigpipeHeld()
{
    sigemptyset(&m_pipe);
    sigaddset(&m_pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    m_bAlreadyPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
}

SigpipeHeld::~SigpipeHeld()
{
    sigset_t pending;
    sigpending(&pending);
    if (!m_bAlreadyPending && sigismember(&pending, SIGPIPE) == 1) {
        const timespec now{0, 0};
        sigtimedwait(&m_pipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

DcmTransportConnection* StoppableLayer::createConnection(DcmNativeSocketType socket, OFBool)
{
    return new StoppableConnection(socket, m_stop);
}

PacsAssociation::PacsAssociation(const PacsConnection& connection, SendStop* stop)
    : m_layer(stop != nullptr ? *stop : m_noStop)
{
    configure(m_scu, connection);
}

OFCondition PacsAssociation::open()
{
    OFCondition condition = m_scu.initNetwork();
    // Only to learn the socket: the connection stays plain TCP.
    if (condition.good())
        condition = m_scu.useSecureConnection(&m_layer);
    if (condition.good())
        condition = m_scu.negotiateAssociation();
    return condition;
}

OFCondition PacsAssociation::Scu::handleFINDResponse(T_ASC_PresentationContextID context,
                                                     QRResponse* answer,
                                                     OFBool& waitForNextResponse)
{
    const OFCondition handled = DcmSCU::handleFINDResponse(context, answer, waitForNextResponse);
    if (handled.good() && m_onFindAnswer && answer != nullptr && !m_onFindAnswer(*answer))
        waitForNextResponse = OFFalse;
    return handled;
}

OFList<OFString> uncompressedSyntaxes()
{
    OFList<OFString> syntaxes;
    syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
    syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
    return syntaxes;
}

} // namespace archive
