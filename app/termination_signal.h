// SIGTERM ends the console as QUIT does, so that a service manager's stop is
// a clean, audited stop. The handler only writes a byte to a pipe; the GUI
// thread reads it and runs `quit` there. One at a time; GUI thread only.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

class TerminationSignal : public QObject {
public:
    explicit TerminationSignal(std::function<void()> quit);
    // SIGTERM takes its default action again.
    ~TerminationSignal() override;
    TerminationSignal(const TerminationSignal&) = delete;
    TerminationSignal& operator=(const TerminationSignal&) = delete;

private:
    std::function<void()> m_quit;
    QSocketNotifier* m_pNotifier = nullptr;
};
