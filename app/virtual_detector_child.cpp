#include "app/virtual_detector_child.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFileInfo>

#include <chrono>
#include <thread>

namespace {

// A port that the host has free on loopback right now: bind to port 0, read
// the port the kernel chose, let it go again.
int freeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool acceptsConnections(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

VirtualDetectorChild::~VirtualDetectorChild()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool VirtualDetectorChild::start(const QString& program, QString& error)
{
    if (!QFileInfo(program).isExecutable()) {
        error = QStringLiteral("cannot find the virtual detector program \"%1\"").arg(program);
        return false;
    }
    m_nPort = freeLoopbackPort();
    if (m_nPort == 0) {
        error = QStringLiteral("no free port on the loopback interface");
        return false;
    }
    m_process.setProgram(program);
    // The child ends with the console: the detector asks for it itself, and
    // the modifier below covers a console that dies before the child runs.
    m_process.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(m_nPort),
                            QStringLiteral("--exit-with-parent")});
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    // Should the console die without cleaning up, the child goes with it.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start();
    if (!m_process.waitForStarted(5000)) {
        error = QStringLiteral("cannot start \"%1\": %2").arg(program, m_process.errorString());
        return false;
    }
    // A probe connection that closes at once; the detector goes back to
    // waiting for the console.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (acceptsConnections(m_nPort))
            return true;
        if (m_process.waitForFinished(50)) {
            error = QStringLiteral("\"%1\" ended before it accepted connections (exit status %2)")
                        .arg(program)
                        .arg(m_process.exitCode());
            return false;
        }
    }
    error = QStringLiteral("\"%1\" does not accept connections on 127.0.0.1:%2")
                .arg(program)
                .arg(m_nPort);
    return false;
}
