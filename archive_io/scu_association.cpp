#include "archive_io/scu_association.h"

#include <mutex>

#include <pthread.h>

#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/dcmlayer.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/oflog/oflog.h>

namespace archive {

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

class StoppableLayer : public DcmTransportLayer {
public:
    explicit StoppableLayer(SendStop& stop) : m_stop(stop) { }
    DcmTransportConnection* createConnection(DcmNativeSocketType socket, OFBool) override
    {
        return new StoppableConnection(socket, m_stop);
    }

private:
    SendStop& m_stop;
};

} // namespace

// DCMTK keeps the transport layer to its TLS subclass; this opens it to ours.
class ScuAssociation::Scu : public DcmSCU {
public:
    using DcmSCU::useSecureConnection;
    OFCondition handleFINDResponse(T_ASC_PresentationContextID context, QRResponse* answer,
                                   OFBool& waitForNextResponse) override
    {
        const OFCondition handled =
            DcmSCU::handleFINDResponse(context, answer, waitForNextResponse);
        if (handled.good() && m_onFindAnswer && answer != nullptr && !m_onFindAnswer(*answer))
            waitForNextResponse = OFFalse;
        return handled;
    }
    FindAnswerHandler m_onFindAnswer;
};

ScuAssociation::ScuAssociation(const PacsConnection& connection, SendStop* stop)
    : m_layer(new StoppableLayer(stop != nullptr ? *stop : m_noStop)),
      m_transport(
          new AssociationTransport(connection, stop != nullptr ? *stop : m_noStop, *m_layer)),
      m_scu(new Scu)
{
    quietDcmtkLog();
    const auto timeout = Uint32(connection.timeoutSeconds);
    m_scu->setAETitle(connection.callingAeTitle.c_str());
    m_scu->setPeerAETitle(connection.calledAeTitle.c_str());
    m_scu->setPeerHostName(connection.host.c_str());
    m_scu->setPeerPort(connection.port);
    m_scu->setConnectionTimeout(Sint32(timeout));
    // Without these an archive that stops reading mid-image would hold the
    // sending thread for a minute (DCMTK's default) whatever the setting.
    dcmSocketSendTimeout.set(Sint32(timeout));
    dcmSocketReceiveTimeout.set(Sint32(timeout));
    m_scu->setACSETimeout(timeout);
    m_scu->setDIMSETimeout(timeout);
    // Non-blocking, so that the DIMSE time-out bounds every wait for an answer.
    m_scu->setDIMSEBlockingMode(DIMSE_NONBLOCKING);
}

ScuAssociation::~ScuAssociation()
{
    delete m_scu;
    delete m_transport;
    delete m_layer;
}

DcmSCU& ScuAssociation::scu()
{
    return *m_scu;
}

void ScuAssociation::setFindAnswerHandler(FindAnswerHandler handler)
{
    m_scu->m_onFindAnswer = std::move(handler);
}

OFCondition ScuAssociation::open()
{
    if (!m_transport->ready().ok())
        return makeOFCondition(OFM_dcmnet, 0x0F01, OF_error,
                               m_transport->ready().message().c_str());
    OFCondition condition = m_scu->initNetwork();
    // Plain, the layer is there only to learn the socket: the connection
    // stays TCP.
    if (condition.good())
        condition = m_scu->useSecureConnection(&m_transport->layer());
    if (condition.good())
        condition = m_scu->negotiateAssociation();
    return condition;
}

std::string ScuAssociation::explain(const OFCondition& condition) const
{
    return m_transport->explain(condition);
}

void ScuAssociation::release()
{
    if (m_scu->isConnected())
        m_scu->releaseAssociation();
}

void ScuAssociation::abort()
{
    if (m_scu->isConnected())
        m_scu->abortAssociation();
}

void quietDcmtkLog()
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { OFLog::configure(OFLogger::WARN_LOG_LEVEL); });
}

OFList<OFString> uncompressedSyntaxes()
{
    OFList<OFString> syntaxes;
    syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
    syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
    return syntaxes;
}

} // namespace archive
