// The main window: start-up, tabs, paint, key filter, QUIT, About, shutdown
// of the detector link.
#include "app/vela_dlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>

#include <chrono>
#include <thread>

#include "app/about_dlg.h"
#include "app/vela_app.h"
#include "imaging/image_view.h"
#include "platform/services.h"
#include "registers/setting_ids.h"
#include "resources/icons.h"
#include "resources/main_window_ids.h"
#include "resources/strings.h"

using namespace main_window_ids;

namespace {

constexpr int kSystemCommandAbout = 16;

// Default words of the register set; the pages read them while they initialise.
constexpr uint32_t kDefaultGateMode = 0x50000067;
constexpr uint32_t kDefaultGateTimingValue = 0x00A0001E;
constexpr uint32_t kDefaultGateTiming = 0x09C40001;
constexpr uint32_t kDefaultReadyTiming = 0x0FA000C8;
constexpr uint32_t kDefaultELTiming = 0x800A03E8;
constexpr uint32_t kDefaultChargeTiming = 0x0004073C;
constexpr uint32_t kDefaultIRCustom = 0x03E80000;
constexpr uint32_t kDefaultReadyCommand = 0x80000000;

bool isEnterOrEscape(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease
        && event->type() != QEvent::ShortcutOverride)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

} // namespace

CVelaDlg::CVelaDlg(IDetectorModule& module, QWidget* parent) : Dialog(102, parent), m_module(module)
{
    // A window of its own with a title but no system menu, minimise or close box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowIcon(applicationIcon());
    setMouseTracking(true);
    // The login dialog opens over the main window (and is centred on it).
    m_Login.setParent(this, m_Login.windowFlags());
}

CVelaDlg::~CVelaDlg()
{
    ShutdownDetectorLink();
    if (m_bKeyFilterInstalled)
        qApp->removeEventFilter(this);
    delete[] m_pRecvBuffer;
    m_pRecvBuffer = nullptr;
    if (CVelaApp::mainWindow() == this)
        CVelaApp::setMainWindow(nullptr);
}

bool CVelaDlg::OnInitDialog()
{
    Dialog::OnInitDialog();

    setApplicationTitle(QStringLiteral("Zelvar Master"));

    const QString aboutText = loadString(kIdsAboutBox);
    if (!aboutText.isEmpty()) {
        m_pSystemMenu = new QMenu(this);
        m_pSystemMenu->addSeparator();
        QAction* about = m_pSystemMenu->addAction(aboutText);
        about->setData(kSystemCommandAbout);
        connect(about, &QAction::triggered, this, &CVelaDlg::OnAbout);
    }

    setWindowIcon(applicationIcon());

    GateMode = kDefaultGateMode;
    GateTimingValue = kDefaultGateTimingValue;
    GateTiming = kDefaultGateTiming;
    ReadyTiming = kDefaultReadyTiming;
    ELTiming = kDefaultELTiming;
    ChargeTiming = kDefaultChargeTiming;
    IRCustom = kDefaultIRCustom;
    ReadyCommand = kDefaultReadyCommand;
    m_nDisplayShift = 7;
    m_nAcqMode = ACQ_NORMAL;

    m_LogList = item<QTableWidget>(kIdEventLog);
    m_Tab = item<QTabWidget>(kIdTab);
    GetDlgItem(kIdImageArea)->setMouseTracking(true);

    createPages();
    setUpEventLog();
    installKeyFilter();

    OnCommand(kIdTab, [this] { OnTabChanged(); });
    OnCommand(kIdReadRegister, [this] { OnReadRegister(); });
    OnCommand(kIdWriteRegister, [this] { OnWriteRegister(); });
    OnCommand(kIdDefault, [this] { OnDefault(); });
    OnCommand(kIdSaveValue, [this] { OnSaveValue(); });
    OnCommand(kIdLoadValue, [this] { OnLoadValue(); });
    OnCommand(kIdAdmin, [this] { OnAdmin(); });
    OnCommand(kIdQuit, [this] { OnQuit(); });

    m_pRecvBuffer = new uint8_t[ZELVAR_IMAGE_BUFFER_BYTES](); // zeroed
    m_module.Init_Network();
    m_module.NetworkCallback(&CVelaDlg::OnDetectorEvent);
    m_nUnitID = -1;

    OnLoadValue();
    if (std::optional<CVelaApp::ProposedDetector> detector = CVelaApp::proposedDetector()) {
        // The launch option's address replaces the proposed one before the
        // start-up Connect reads it from the page.
        if (!detector->address.isEmpty()
            && m_Setting.GetDlgItem(setting_ids::kIdIpAddress) != nullptr)
            m_Setting.SetDlgItemText(setting_ids::kIdIpAddress, detector->address);
        if (!detector->port.isEmpty() && m_Setting.GetDlgItem(setting_ids::kIdPort) != nullptr)
            m_Setting.SetDlgItemText(setting_ids::kIdPort, detector->port);
    }
    m_Setting.OnConnect();
    m_Setting.OnInitial();
    return true;
}

void CVelaDlg::createPages()
{
    // Blocked: inserting the first tab selects it, which must not yet switch pages.
    {
        const QSignalBlocker quiet(m_Tab);
        m_Tab->setIconSize(QSize(16, 16));
        m_Tab->addTab(new QWidget, tabIcon(1), QStringLiteral("Acquisition"));
        m_Tab->addTab(new QWidget, tabIcon(3), QStringLiteral("Calibration"));
        m_Tab->addTab(new QWidget, tabIcon(0), QStringLiteral("Setting"));
        m_Tab->setCurrentIndex(0);
    }

    const int w = m_Tab->width();
    const int h = m_Tab->height();
    const QRect pageRect(5, 25, w - 10, h - 30);
    m_pCurPage = &m_Acquisition;
    // Creation order is the z-order: Setting, Acquisition, Calibration, all
    // above the tab control's own pane.
    m_Setting.Create(m_Tab);
    m_Setting.setGeometry(pageRect);
    m_Setting.hide();
    m_Acquisition.Create(m_Tab);
    m_Acquisition.setGeometry(pageRect);
    m_Acquisition.show();
    m_Calibration.Create(m_Tab);
    m_Calibration.setGeometry(pageRect);
    m_Calibration.hide();
}

void CVelaDlg::setUpEventLog()
{
    m_LogList->setColumnCount(2);
    m_LogList->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Log")});
    m_LogList->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_LogList->horizontalHeader()->setStretchLastSection(false);
    m_LogList->setColumnWidth(0, 170);
    m_LogList->setColumnWidth(1, 400);
    m_LogList->setShowGrid(true);
    m_LogList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_LogList->setWordWrap(false);
}

void CVelaDlg::installKeyFilter()
{
    // One filter on the application sees every key for this window and all
    // windows inside it, including controls the pages create later.
    if (!m_bKeyFilterInstalled) {
        qApp->installEventFilter(this);
        m_bKeyFilterInstalled = true;
    }
}

bool CVelaDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (isEnterOrEscape(event) && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget == this || isAncestorOf(widget))
            return true; // neither closes the window nor presses QUIT
    }
    return Dialog::eventFilter(watched, event);
}

void CVelaDlg::OnTabChanged()
{
    if (m_pCurPage != nullptr) {
        m_pCurPage->hide();
        m_pCurPage = nullptr;
    }
    switch (m_Tab->currentIndex()) {
    case 0:
        m_pCurPage = &m_Acquisition;
        break;
    case 1:
        m_pCurPage = &m_Calibration;
        break;
    case 2:
        m_pCurPage = &m_Setting;
        break;
    default:
        return;
    }
    m_pCurPage->show();
}

void CVelaDlg::OnQuit()
{
    EndDialog(1);
}

void CVelaDlg::OnAdmin()
{
    m_Login.DoModal();
}

void CVelaDlg::OnAbout()
{
    CAboutDlg about(this);
    about.DoModal();
}

void CVelaDlg::paintEvent(QPaintEvent* event)
{
    if (isMinimized()) {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        const int iconSize = style()->pixelMetric(QStyle::PM_LargeIconSize);
        const int x = (width() - iconSize + 1) / 2;
        const int y = (height() - iconSize + 1) / 2;
        windowIcon().paint(&painter, QRect(x, y, iconSize, iconSize));
        return;
    }
    // The image view's own widget over the image area paints the image; the
    // window itself paints as a dialog does.
    Dialog::paintEvent(event);
}

void CVelaDlg::mouseMoveEvent(QMouseEvent* event)
{
    PointerReadout(*this, event->position().toPoint());
    Dialog::mouseMoveEvent(event);
}

void CVelaDlg::closeEvent(QCloseEvent* event)
{
    // A close request other than QUIT ends the window with Cancel.
    Dialog::closeEvent(event);
}

void CVelaDlg::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_pSystemMenu != nullptr)
        m_pSystemMenu->exec(event->globalPos());
}

void CVelaDlg::ShutdownDetectorLink()
{
    if (m_bLinkShutDown || m_pRecvBuffer == nullptr)
        return;
    m_bLinkShutDown = true;
    m_bClosing = true;

    // Unregistering the handler closes every unit and joins the module's
    // threads. A receive thread may at this moment be waiting for this (the
    // GUI) thread to handle an event, so the module is shut down on a helper
    // thread while this one keeps serving queued calls, which are now
    // answered at once, until the module has let go of the receive buffer.
    std::atomic<bool> done{false};
    std::thread closer([this, &done] {
        m_module.NetworkCallback(nullptr);
        done = true;
    });
    while (!done) {
        QCoreApplication::sendPostedEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    closer.join();
}
