// The console left alone locks: after the set idle time without a key press,
// click, wheel or mouse move in any of the console's windows, a cover goes
// over the whole main window (the image area, the pages, the event log) and
// `onLock` runs, which closes the administrator view, the image viewer and
// the Worklist window.
// The cover's "Log in..." runs `onLogin` (the login dialog); the main window
// unlocks once an operator has logged in.
//
// Locking touches nothing of the detector link or the frame pipeline: an
// exposure under way goes on under the cover, its frame is corrected, written
// and drawn as ever, and only seen after the next login. While locked, input
// to the main window other than the cover, and its shortcuts, are dropped.
// Dialogs open when it locks (a message box, PACS Settings, the patient
// dialog, the accounts) are closed as their Cancel closes them, and so is
// one that opens while locked, except the login's own. Windows of their own
// that are no dialogs (the virtual generator) are not covered. GUI thread only.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class QWidget;
class QPushButton;

class IdleLock : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `window` is the main window to cover; it must outlive the lock.
    IdleLock(QWidget& window, std::function<void()> onLock, std::function<void()> onLogin);
    ~IdleLock() override;

    // Starts watching input, with `idle` as the idle time.
    void start(std::chrono::milliseconds idle);
    // For tests: the time source the idle time is measured with.
    void setClock(Clock clock);

    // Locks when the idle time has passed since the last input; the timer
    // calls it, tests may too.
    void poll();
    void lock();
    void unlock();
    bool isLocked() const { return m_bLocked; }

    // The cover and its button, for tests and assistive tools.
    QWidget* cover() const { return m_pCover; }
    QPushButton* loginButton() const { return m_pLoginButton; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isInputForWindow(QObject* watched) const;
    void closeDialogs();
    // Closes `object` when it is a dialog window showing, other than the main window.
    bool closeIfDialog(QObject* object);

    QWidget& m_window;
    std::function<void()> m_onLock;
    std::function<void()> m_onLogin;
    Clock m_clock;
    std::chrono::milliseconds m_idle{0};
    std::chrono::steady_clock::time_point m_lastInput;
    QTimer m_timer;
    QWidget* m_pCover = nullptr; // owned by the window
    QPushButton* m_pLoginButton = nullptr;
    bool m_bLocked = false;
    bool m_bFiltering = false;
    bool m_bLoggingIn = false; // the cover's "Log in..." is running
};
