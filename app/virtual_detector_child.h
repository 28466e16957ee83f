// The virtual detector as a child of the console (launch option
// --virtual-detector): started on a free loopback port, ended with the console.
#pragma once

#include <QProcess>
#include <QString>

class VirtualDetectorChild {
public:
    VirtualDetectorChild() = default;
    ~VirtualDetectorChild(); // ends the child
    VirtualDetectorChild(const VirtualDetectorChild&) = delete;
    VirtualDetectorChild& operator=(const VirtualDetectorChild&) = delete;

    // Starts `program --listen 127.0.0.1:PORT` on a free port and waits (up to
    // a few seconds) until it accepts connections. On failure returns false
    // with the reason in `error`.
    bool start(const QString& program, QString& error);
    int port() const { return m_nPort; }

private:
    QProcess m_process;
    int m_nPort = 0;
};
