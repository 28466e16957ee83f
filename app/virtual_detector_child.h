// The virtual detector as a child of the console (launch option
// --virtual-detector): started on free loopback ports for the detector link
// and its control channel, brought back on the same ports when it dies, and
// ended with the console. GUI thread only: the child is watched through the
// event loop.
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/status.h"

// The two ports a virtual detector listens on, as its --ports-file tells them.
struct VirtualDetectorPorts {
    std::uint16_t listen = 0;  // the detector link, where the console connects
    std::uint16_t control = 0; // the control channel of the virtual X-ray generator
};

// Reads the file that `virtual-detector --ports-file` writes: the lines
// "listen-port N" and "control-port N", N from 1 to 65535. Nothing, with the
// reason in `error`, when the file is missing, oversized or of another form.
std::optional<VirtualDetectorPorts> readPortsFile(const QString& path, QString& error);

class VirtualDetectorChild : public QObject {
    Q_OBJECT
public:
    // How long a started child has to open its ports.
    static constexpr std::chrono::milliseconds kStartTimeout{5000};
    // A child that dies sooner than this after it opened its ports, and a
    // restart that does not get as far as opening them, each count as one
    // failure; a child that ran longer clears the count. After
    // kMaxFailuresInARow the console stops restarting, so a child that dies at
    // once every time cannot keep it busy.
    static constexpr std::chrono::milliseconds kSettledAfter{3000};
    static constexpr int kMaxFailuresInARow = 5;
    // The wait before a restart, by the failures so far: at once, then a
    // back-off while the port may still be held.
    static constexpr std::chrono::milliseconds kRestartDelays[kMaxFailuresInARow] = {
        std::chrono::milliseconds(0), std::chrono::milliseconds(100),
        std::chrono::milliseconds(200), std::chrono::milliseconds(400),
        std::chrono::milliseconds(800)};

    // The event-log lines of a restart and of giving up.
    static QString restartedLogLine() { return QStringLiteral("Virtual detector restarted"); }
    static QString gaveUpLogLine()
    {
        return QStringLiteral("Virtual detector keeps ending: not restarted again");
    }

    explicit VirtualDetectorChild(QObject* parent = nullptr);
    ~VirtualDetectorChild() override; // ends the child; no restart follows
    VirtualDetectorChild(const VirtualDetectorChild&) = delete;
    VirtualDetectorChild& operator=(const VirtualDetectorChild&) = delete;

    // Starts `program --listen 127.0.0.1:0 --control 127.0.0.1:0 --ports-file F
    // --exit-with-parent` and waits (up to kStartTimeout) until it tells its
    // ports; a failure's message names the program. From then on a child
    // that dies is restarted on the same ports.
    platform::Status start(const QString& program);
    int port() const { return m_ports.listen; }
    int controlPort() const { return m_ports.control; }
    // True while a child runs with its ports open.
    bool isListening() const { return m_state == State::Listening; }
    // The child's process id while one runs, else 0.
    qint64 processId() const { return m_process.processId(); }

signals:
    // A line for the operator's event log: restartedLogLine() or gaveUpLogLine().
    void logLine(const QString& text);

private:
    enum class State { Idle, Starting, Restarting, Listening, WaitingToRestart, GivenUp, Ending };

    QStringList arguments(std::uint16_t listenPort, std::uint16_t controlPort) const;
    QString portsFile() const { return m_dir.filePath(QStringLiteral("ports")); }
    platform::Status launch(std::uint16_t listenPort, std::uint16_t controlPort);
    void restartNow();
    void checkRestart();
    void onFinished();
    void restartLater();
    void giveUp();

    QProcess m_process;
    QTemporaryDir m_dir; // private to this user; holds the ports file
    VirtualDetectorPorts m_ports;
    State m_state = State::Idle;
    int m_nFailuresInARow = 0; // in a row
    std::chrono::steady_clock::time_point m_launchedAt;
    std::chrono::steady_clock::time_point m_listeningSince;
    QTimer m_checkTimer; // while a restarted child opens its ports
    QTimer m_delayTimer; // the back-off before the next restart
};
