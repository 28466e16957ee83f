#include "app/idle_lock.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Opaque, and it keeps every click, double click and wheel turn to itself:
// passed on, they would reach the main window under it (a double click
// there opens the image viewer).
class LockCover : public QWidget {
public:
    explicit LockCover(QWidget* parent) : QWidget(parent)
    {
        setAutoFillBackground(true);
        QPalette dark = palette();
        dark.setColor(QPalette::Window, QColor(32, 32, 40));
        dark.setColor(QPalette::WindowText, Qt::white);
        setPalette(dark);
        setContextMenuPolicy(Qt::PreventContextMenu);
        setAccessibleName(QStringLiteral("Console locked"));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }
    // Tab stays on the cover's button rather than reaching a control under it.
    bool focusNextPrevChild(bool) override { return true; }
};

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
        return true;
    default:
        return false;
    }
}

// How often the idle time is looked at: often enough that the lock comes
// within a few seconds of it, and at least ten times within it.
std::chrono::milliseconds pollInterval(std::chrono::milliseconds idle)
{
    return std::clamp(idle / 10, std::chrono::milliseconds(10), std::chrono::milliseconds(5000));
}

} // namespace

IdleLock::IdleLock(QWidget& window, std::function<void()> onLock, std::function<void()> onLogin)
    : m_window(window), m_onLock(std::move(onLock)), m_onLogin(std::move(onLogin)),
      m_clock([] { return std::chrono::steady_clock::now(); })
{
    connect(&m_timer, &QTimer::timeout, this, &IdleLock::poll);
}

IdleLock::~IdleLock()
{
    if (m_bFiltering)
        qApp->removeEventFilter(this);
}

void IdleLock::start(std::chrono::milliseconds idle)
{
    m_idle = idle;
    m_lastInput = m_clock();
    if (!m_bFiltering) {
        qApp->installEventFilter(this);
        m_bFiltering = true;
    }
    m_timer.start(pollInterval(idle));
}

void IdleLock::setClock(Clock clock)
{
    m_clock = std::move(clock);
    m_lastInput = m_clock();
}

void IdleLock::poll()
{
    if (!m_bLocked && m_idle.count() > 0 && m_clock() - m_lastInput >= m_idle)
        lock();
}

void IdleLock::lock()
{
    if (m_bLocked)
        return;
    if (m_pCover == nullptr) {
        m_pCover = new LockCover(&m_window);
        auto* text = new QLabel(QStringLiteral("Zelvar Master is locked.\n"
                                               "Log in to go on."),
                                m_pCover);
        text->setAlignment(Qt::AlignCenter);
        m_pLoginButton = new QPushButton(QStringLiteral("Log in..."), m_pCover);
        connect(m_pLoginButton, &QPushButton::clicked, this, [this] {
            if (!m_onLogin)
                return;
            // The login's own dialogs (and a password change) stay open.
            m_bLoggingIn = true;
            m_onLogin();
            m_bLoggingIn = false;
        });
        auto* layout = new QVBoxLayout(m_pCover);
        layout->addStretch();
        layout->addWidget(text);
        layout->addWidget(m_pLoginButton, 0, Qt::AlignHCenter);
        layout->addStretch();
    }
    m_bLocked = true;
    // An open menu would still lead to the image viewer. (Menus nest a few
    // deep at most; a popup that refuses to close does not hold the lock.)
    for (int open = 0; open < 8 && QApplication::activePopupWidget() != nullptr; ++open)
        QApplication::activePopupWidget()->close();
    m_pCover->setGeometry(m_window.rect());
    m_pCover->raise();
    m_pCover->show();
    m_pLoginButton->setFocus();
    closeDialogs();
    if (m_onLock)
        m_onLock();
}

void IdleLock::closeDialogs()
{
    // A dialog left open (a message box, PACS Settings, the patient) would
    // stay usable beside the cover, and a modal one would keep "Log in..."
    // from being clicked: each is closed as its Cancel closes it. One shown
    // later while locked, outside a login, is closed when it shows.
    for (QWidget* window : QApplication::topLevelWidgets())
        closeIfDialog(window);
}

bool IdleLock::closeIfDialog(QObject* object)
{
    auto* dialog = qobject_cast<QDialog*>(object);
    if (dialog == nullptr || dialog == &m_window || !dialog->isWindow() || !dialog->isVisible())
        return false;
    // Queued: the dialog may be in the middle of showing itself.
    QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
    return true;
}

void IdleLock::unlock()
{
    if (!m_bLocked)
        return;
    m_bLocked = false;
    m_pCover->hide();
    m_lastInput = m_clock();
}

bool IdleLock::isInputForWindow(QObject* watched) const
{
    // A shortcut's own object (Alt+M opens the window menu) counts as its parent's.
    if (auto* shortcut = qobject_cast<QShortcut*>(watched))
        watched = shortcut->parent();
    if (!watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    return widget == &m_window || m_window.isAncestorOf(widget);
}

bool IdleLock::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == &m_window && m_pCover != nullptr)
        m_pCover->setGeometry(m_window.rect());
    if (event->type() == QEvent::Show && m_bLocked && !m_bLoggingIn)
        closeIfDialog(watched);
    if (!isUserInput(event->type()))
        return QObject::eventFilter(watched, event);
    if (!m_bLocked) {
        m_lastInput = m_clock();
        return QObject::eventFilter(watched, event);
    }
    const bool onCover = watched->isWidgetType()
        && (watched == m_pCover || m_pCover->isAncestorOf(static_cast<QWidget*>(watched)));
    if (!onCover && isInputForWindow(watched))
        return true;
    return QObject::eventFilter(watched, event);
}
