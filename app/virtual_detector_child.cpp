/*
 * Runs the virtual detector program as a child process and keeps it reachable on the same ports.
 * start() launches it with port 0 on both channels, blocks until the child writes its ports file
 * into a private temporary folder, and keeps those ports; every later launch passes them back.
 * When the process ends, onFinished counts the failure by state, then either arms the single-shot
 * back-off timer that calls restartNow or gives up. A 20 ms polling timer runs checkRestart until
 * a restarted child's ports file appears and matches. The state field decides how each callback
 * reacts.
 */
#include "app/virtual_detector_child.h"

#include <signal.h>
#include <sys/prctl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cassert>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

// Far more than the two lines the detector writes.
constexpr qint64 kMaxPortsFileBytes = 256;
// How often a restarting child is looked at until it tells its ports.
constexpr std::chrono::milliseconds kCheckInterval{20};

// "KEY N" with N a port number 1..65535, decimal digits only.
std::optional<std::uint16_t> portLine(const QByteArray& line, const QByteArray& key)
{
    // The key must be followed by exactly one space: with "listen-port  4100" the second space
    // becomes part of the digits and fails the digit check.
    if (!line.startsWith(key + ' '))
        return std::nullopt;
    const QByteArray digits = line.mid(key.size() + 1);
    // Six or more characters are refused before conversion, so "000080" fails even though it reads
    // as 80.
    if (digits.isEmpty() || digits.size() > 5)
        return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    // Only digits remain, so the conversion succeeds; "0" and "65536" through "99999" still fail
    // the range check.
    const int port = digits.toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return std::uint16_t(port);
}

} // namespace

std::optional<VirtualDetectorPorts> readPortsFile(const QString& path, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the ports file %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // Reads one byte past the limit, so a file of 257 bytes or more is refused instead of being
    // cut short at 256.
    const QByteArray text = file.read(kMaxPortsFileBytes + 1);
    if (text.size() > kMaxPortsFileBytes) {
        error = QStringLiteral("the ports file %1 is longer than %2 bytes")
                    .arg(path)
                    .arg(kMaxPortsFileBytes);
        return std::nullopt;
    }
    const QList<QByteArray> lines = text.split('\n');
    // Two lines, each ended by LF: the split leaves one empty piece after them.
    std::optional<std::uint16_t> listen, control;
    // "listen-port 4100\ncontrol-port 4101\n" splits into three pieces with the last one empty;
    // without the final LF there are two pieces, and with CRLF endings the stray '\r' fails
    // portLine.
    if (lines.size() == 3 && lines[2].isEmpty()) {
        listen = portLine(lines[0], "listen-port");
        control = portLine(lines[1], "control-port");
    }
    if (!listen || !control) {
        error = QStringLiteral("the ports file %1 does not hold a listen-port and a "
                               "control-port line")
                    .arg(path);
        return std::nullopt;
    }
    return VirtualDetectorPorts{*listen, *control};
}

VirtualDetectorChild::VirtualDetectorChild(QObject* parent)
    : QObject(parent), m_dir(QDir::tempPath() + QStringLiteral("/vela-virtual-detector-XXXXXX"))
{
    // The child's output goes straight to the console's own stdout and stderr; this class reads
    // none of it.
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    // Should the console die without cleaning up, the child goes with it,
    // even when that happens before the child's own --exit-with-parent runs.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(&m_process, &QProcess::finished, this, &VirtualDetectorChild::onFinished);
    m_checkTimer.setInterval(kCheckInterval);
    connect(&m_checkTimer, &QTimer::timeout, this, &VirtualDetectorChild::checkRestart);
    m_delayTimer.setSingleShot(true);
    connect(&m_delayTimer, &QTimer::timeout, this, &VirtualDetectorChild::restartNow);
}

VirtualDetectorChild::~VirtualDetectorChild()
{
    // Set before the child is stopped, so a finished signal raised while waiting reaches
    // onFinished's default branch and schedules no restart.
    m_state = State::Ending;
    m_checkTimer.stop();
    m_delayTimer.stop();
    if (m_process.state() == QProcess::NotRunning)
        return;
    // SIGTERM first, with 3 s to end, then SIGKILL with another 3 s.
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QStringList VirtualDetectorChild::arguments(std::uint16_t listenPort,
                                            std::uint16_t controlPort) const
{
    // Loopback only; port 0 lets the child choose free ports on the first launch.
    return {QStringLiteral("--listen"),          QStringLiteral("127.0.0.1:%1").arg(listenPort),
            QStringLiteral("--control"),         QStringLiteral("127.0.0.1:%1").arg(controlPort),
            QStringLiteral("--ports-file"),      portsFile(),
            QStringLiteral("--exit-with-parent")};
}

platform::Status VirtualDetectorChild::launch(std::uint16_t listenPort, std::uint16_t controlPort)
{
    // An old file would tell the ports before the new child has opened them.
    QFile::remove(portsFile());
    m_process.setArguments(arguments(listenPort, controlPort));
    m_process.start();
    // This only confirms the process started; the ports are awaited separately, with the timeout
    // counted from m_launchedAt.
    if (!m_process.waitForStarted(int(kStartTimeout.count())))
        return platform::Status::failure(QStringLiteral("cannot start \"%1\": %2")
                                             .arg(m_process.program(), m_process.errorString())
                                             .toStdString());
    m_launchedAt = Clock::now();
    return platform::Status::success();
}

platform::Status VirtualDetectorChild::start(const QString& program)
{
    // Precondition: called once, from Idle; every failure path sets Idle again, so start may be
    // retried.
    assert(m_state == State::Idle);
    if (!QFileInfo(program).isExecutable())
        return platform::Status::failure(
            QStringLiteral("cannot find the virtual detector program \"%1\"")
                .arg(program)
                .toStdString());
    if (!m_dir.isValid())
        return platform::Status::failure(
            QStringLiteral("cannot create a private temporary folder: %1")
                .arg(m_dir.errorString())
                .toStdString());
    m_process.setProgram(program);
    m_state = State::Starting;
    if (platform::Status launched = launch(0, 0); !launched.ok()) {
        m_state = State::Idle;
        return launched;
    }
    // Kills a child that is still running and returns to Idle.
    auto fail = [&](const QString& why) {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
        m_state = State::Idle;
        return platform::Status::failure(why.toStdString());
    };
    // The console cannot run without its detector, so this first start may
    // hold the GUI thread; restarts never do.
    while (!QFile::exists(portsFile())) {
        // waitForFinished(20) both paces the loop at 20 ms and notices an exit; the finished
        // signal it may raise meets state Starting, which onFinished ignores.
        if (m_process.state() == QProcess::NotRunning || m_process.waitForFinished(20))
            return fail(QStringLiteral("\"%1\" ended before it opened its ports (exit status %2)")
                            .arg(program)
                            .arg(m_process.exitCode()));
        if (Clock::now() - m_launchedAt > kStartTimeout)
            return fail(QStringLiteral("\"%1\" did not open its ports within %2 ms")
                            .arg(program)
                            .arg(kStartTimeout.count()));
    }
    QString error;
    const std::optional<VirtualDetectorPorts> ports = readPortsFile(portsFile(), error);
    if (!ports)
        return fail(error);
    m_ports = *ports;
    m_state = State::Listening;
    // Starts the clock that onFinished compares with kSettledAfter.
    m_listeningSince = Clock::now();
    return platform::Status::success();
}

void VirtualDetectorChild::restartNow()
{
    // With Restarting set, an immediate end counts as a failed restart in onFinished.
    m_state = State::Restarting;
    const platform::Status launched = launch(m_ports.listen, m_ports.control);
    if (launched.ok()) {
        m_checkTimer.start();
        return;
    }
    std::fprintf(stderr, "vela: virtual detector: %s\n", launched.message().c_str());
    // A failed launch counts like a child that died: on the fifth in a row the console gives up,
    // otherwise the next delay comes from the new count.
    if (++m_nFailuresInARow >= kMaxFailuresInARow)
        giveUp();
    else
        restartLater();
}

void VirtualDetectorChild::checkRestart()
{
    assert(m_state == State::Restarting);
    if (!QFile::exists(portsFile())) {
        // No count is kept here; the kill's finished signal reaches onFinished in Restarting,
        // which counts the failure.
        if (Clock::now() - m_launchedAt > kStartTimeout)
            m_process.kill(); // its end counts as a failed restart
        return;
    }
    QString error;
    const std::optional<VirtualDetectorPorts> ports = readPortsFile(portsFile(), error);
    // A child that chose other ports would leave the console's link pointing at nothing, so it is
    // killed and counted the same way.
    if (!ports || ports->listen != m_ports.listen || ports->control != m_ports.control) {
        std::fprintf(stderr, "vela: virtual detector: %s\n",
                     ports ? "restarted on other ports" : qPrintable(error));
        m_process.kill();
        return;
    }
    m_checkTimer.stop();
    m_state = State::Listening;
    m_listeningSince = Clock::now();
    emit logLine(restartedLogLine());
}

void VirtualDetectorChild::onFinished()
{
    switch (m_state) {
    case State::Listening:
        // A child that ran for a while is a fresh failure, not one more of a
        // series: the count starts again.
        if (Clock::now() - m_listeningSince >= kSettledAfter)
            m_nFailuresInARow = 0;
        else
            ++m_nFailuresInARow;
        break;
    case State::Restarting:
        // Stops polling for the ports file of a child that has already ended.
        m_checkTimer.stop();
        ++m_nFailuresInARow;
        break;
    default:
        // Starting is watched by start() itself; the rest expect no child.
        return;
    }
    // For example, a count of 2 waits 200 ms; a count of 5 gives up.
    if (m_nFailuresInARow >= kMaxFailuresInARow)
        giveUp();
    else
        restartLater();
}

void VirtualDetectorChild::restartLater()
{
    // The count indexes kRestartDelays, so it must be 0 to 4.
    assert(m_nFailuresInARow >= 0 && m_nFailuresInARow < kMaxFailuresInARow);
    m_state = State::WaitingToRestart;
    // Started from the event loop, never from inside QProcess's own signal.
    m_delayTimer.start(kRestartDelays[m_nFailuresInARow]);
}

void VirtualDetectorChild::giveUp()
{
    // No timer is running at this point, and onFinished ignores GivenUp, so no further restart
    // follows.
    m_state = State::GivenUp;
    emit logLine(gaveUpLogLine());
}
