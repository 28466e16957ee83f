#include "app/vela_dlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyle>

#include <algorithm>

#include "app/about_dlg.h"
#include "app/accounts_dlg.h"
#include "app/admin_controls.h"
#include "app/control_tips.h"
#include "app/idle_lock_setting.h"
#include "app/vela_app.h"
#include "core/frame_geometry.h"
#include "imaging/exposure_index_calibration.h"
#include "imaging/exposure_index_label.h"
#include "imaging/procedure_menu.h"
#include "platform/services.h"
#include "resources/dialog_templates.h"
#include "resources/icons.h"
#include "resources/main_window_ids.h"
#include "resources/setting_ids.h"
#include "resources/strings.h"
#include "viewer/viewer_window.h"

using namespace main_window_ids;

namespace {

bool isEnterOrEscape(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease
        && event->type() != QEvent::ShortcutOverride)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

} // namespace

CVelaDlg::CVelaDlg(IDetectorModule& module, QWidget* parent)
    : Dialog(dialogTemplate102(), parent), m_link(module, m_frames),
      m_imageView(m_link, m_Acquisition, m_frames, m_displaySettings),
      m_Acquisition(m_link, m_log, m_Setting, m_frames, m_displaySettings, m_imageView),
      m_Calibration(m_link, m_log, m_Setting, m_Acquisition, m_displaySettings, m_imageView),
      m_Login(m_session, m_log,
              [this](std::optional<OperatorRole> role) { showControlsFor(*this, role); }),
      m_idleLock(
          *this, [this] { closeViewsForLock(); }, [this] { OnAdmin(); }),
      m_pipeline(m_link, m_log, m_Acquisition, m_frames, m_displaySettings, m_Calibration.store(),
                 m_Calibration, m_imageView, this),
      m_registerCommands(m_link, m_log, m_Setting, m_Acquisition, this),
      m_connection(m_link, m_log, m_Setting, m_Acquisition, [this] { enableCommandButtons(); }),
      m_dispatcher(m_link, this, m_connection, m_registerCommands, m_Setting, m_Acquisition,
                   m_pipeline),
      m_export(
          [this] {
              m_pipeline.finishCorrection(); // the frame being corrected is the one shown next
              return ExportedFrame{reinterpret_cast<const uint16_t*>(m_frames.image()),
                                   frame::kSide, frame::kSide, m_pipeline.workingFrame()};
          },
          [this] { return displayWindow(); }, m_log, this)
{
    // A window of its own with a title but no system menu, minimise or close box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowIcon(applicationIcon());
    setMouseTracking(true);
    // The login dialog opens over the main window (and is centred on it).
    m_Login.setParent(this, m_Login.windowFlags());
    // The viewer follows every drawing of the working frame; closed, it is not told.
    m_imageView.setDrawnHandler([this] {
        if (m_pViewer != nullptr)
            m_pViewer->frameShown();
        if (m_pQuality != nullptr)
            m_pQuality->frameShown();
    });
    // The GUI thread answers the detector and takes the next click while a
    // frame is corrected; the next frame's reports wait for it.
    m_pipeline.setCorrectionThread(true);
    m_pipeline.setCorrectedFrameHandler(
        [this](const WorkingFrameRecord& record, const uint16_t* pixels) {
            m_export.OnCorrectedFrame(record, pixels);
        });
    // The ordinary view rejects as the radiographer does; a logged-in role
    // needs the right to take images out of the console.
    m_export.rejection().setOperator(
        [this] {
            const auto role = m_session.role();
            return !role || roleAllows(*role, Permission::Export);
        },
        [this] {
            const auto& who = m_session.current();
            if (!who)
                return RejectingOperator{"operator", "operator"};
            return RejectingOperator{who->name.toStdString(), std::string(roleName(who->role))};
        });
}

CVelaDlg::~CVelaDlg()
{
    ShutdownDetectorLink();
    m_export.Shutdown();
    if (m_bKeyFilterInstalled)
        qApp->removeEventFilter(this);
    if (CVelaApp::mainWindow() == this)
        CVelaApp::setMainWindow(nullptr);
}

bool CVelaDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    setApplicationTitle(QStringLiteral("Zelvar Master"));
    createSystemMenu();
    setWindowIcon(applicationIcon());
    // The default words are constants (kDefaultRegisterSet), which the pages
    // show as they start; the display settings start at kInitialDisplayShift.
    m_link.m_nAcqMode = ACQ_NORMAL;

    m_LogList = item<QTableWidget>(kIdEventLog);
    m_Tab = item<QTabWidget>(kIdTab);
    GetDlgItem(kIdImageArea)->setMouseTracking(true);
    m_imageView.Attach(GetDlgItem(kIdImageArea), item<QLineEdit>(kIdPixelReadout));
    m_pipeline.setExposureShownHandler(
        [area = GetDlgItem(kIdImageArea)](const std::optional<ExposureReading>& reading) {
            ExposureIndexLabel::of(area).showReading(reading);
        });

    createPages();
    applyControlTips(*this);
    // The keyboard starts on the pages. The pixel readout comes first in the
    // template, but it only reports what the mouse points at (it can still
    // be reached with Tab, to be read).
    m_Tab->setFocus();
    // The Acquisition page has converted its black working frame: the first
    // paint shows that picture, not the window's background.
    m_imageView.DrawImage();
    m_log.Attach(m_LogList);
    openAuditTrail();
    installPermissionGates();
    installKeyFilter();
    connectCommands();

    m_link.AllocateReceiveBuffer();
    m_link.module().Init_Network();
    m_dispatcher.Register();
    m_link.m_nUnitID = -1;

    m_export.Start();
    m_registerCommands.OnLoadValue();
    proposeLaunchDetector();
    m_connection.OnConnect();
    m_connection.OnInitial();
    m_idleLock.start(idleLockTime());
    return true;
}

void CVelaDlg::createSystemMenu()
{
    const QString aboutText = loadString(kIdsAboutBox);
    if (aboutText.isEmpty())
        return;
    m_pSystemMenu = new QMenu(this);
    QAction* viewer = m_pSystemMenu->addAction(QStringLiteral("Image &Viewer..."));
    connect(viewer, &QAction::triggered, this, &CVelaDlg::OnImageViewer);
    m_pPacsSettingsEntry = m_pSystemMenu->addAction(QStringLiteral("&PACS Settings..."));
    m_pPacsSettingsEntry->setVisible(false); // until an administrator logs in
    connect(m_pPacsSettingsEntry, &QAction::triggered, this, &CVelaDlg::OnPacsSettings);
    QAction* worklist = m_pSystemMenu->addAction(QStringLiteral("&Worklist..."));
    connect(worklist, &QAction::triggered, this, &CVelaDlg::OnWorklist);
    m_pWorklistSettingsEntry = m_pSystemMenu->addAction(QStringLiteral("Wor&klist Settings..."));
    m_pWorklistSettingsEntry->setVisible(false); // until an administrator logs in
    connect(m_pWorklistSettingsEntry, &QAction::triggered, this, &CVelaDlg::OnWorklistSettings);
    attachProcedureMenu(m_pSystemMenu->addMenu(QStringLiteral("P&rocedure")), m_log);
    m_pEiCalibrationEntry = m_pSystemMenu->addAction(QStringLiteral("&EI Calibration..."));
    m_pEiCalibrationEntry->setVisible(false); // until an administrator logs in
    connect(m_pEiCalibrationEntry, &QAction::triggered, this, [this] {
        m_pipeline.finishCorrection();
        if (const std::optional<double> kerma = askCalibrationKerma(this))
            recordExposureOnScreen(this, m_pipeline, m_Acquisition, m_log, *kerma);
    });
    m_pDetectorQaEntry = m_pSystemMenu->addAction(QStringLiteral("&Detector QA..."));
    m_pDetectorQaEntry->setVisible(false); // until an administrator logs in
    connect(m_pDetectorQaEntry, &QAction::triggered, this, &CVelaDlg::OnDetectorQa);
    m_pAccountsEntry = m_pSystemMenu->addAction(QStringLiteral("&Accounts..."));
    m_pAccountsEntry->setVisible(false); // until an administrator logs in
    connect(m_pAccountsEntry, &QAction::triggered, this, &CVelaDlg::OnAccounts);
    m_pSystemMenu->addSeparator();
    QAction* about = m_pSystemMenu->addAction(aboutText);
    about->setData(kIdSystemCommandAbout);
    connect(about, &QAction::triggered, this, &CVelaDlg::OnAbout);

    // A right click is found by chance only: the menu also has a button of its
    // own in the corner of the tabs, and the keys desktops use for a window's
    // or a context menu open it too.
    m_pMenuButton = new QToolButton(this);
    m_pMenuButton->setText(QStringLiteral("Menu"));
    m_pMenuButton->setAccessibleName(QStringLiteral("Window menu"));
    m_pMenuButton->setToolTip(QStringLiteral(
        "Image Viewer, PACS Settings and About (also Alt+M, Shift+F10 or a right click)"));
    connect(m_pMenuButton, &QToolButton::clicked, this, [this] { ShowSystemMenu(); });
    for (const QKeySequence& keys :
         {QKeySequence(Qt::ALT | Qt::Key_M), QKeySequence(Qt::SHIFT | Qt::Key_F10),
          QKeySequence(Qt::Key_Menu)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this] { ShowSystemMenu(); });
    }
}

void CVelaDlg::ShowSystemMenu()
{
    if (m_pSystemMenu == nullptr)
        return;
    const QPoint below = m_pMenuButton != nullptr && m_pMenuButton->isVisible()
        ? m_pMenuButton->mapToGlobal(QPoint(0, m_pMenuButton->height()))
        : mapToGlobal(QPoint(0, 0));
    m_pSystemMenu->popup(below);
    m_pSystemMenu->setActiveAction(m_pSystemMenu->actions().value(0));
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
    if (m_pMenuButton != nullptr)
        m_Tab->setCornerWidget(m_pMenuButton, Qt::TopRightCorner);
    // Assistive tools name each page as its tab does.
    m_Acquisition.setAccessibleName(m_Tab->tabText(0));
    m_Calibration.setAccessibleName(m_Tab->tabText(1));
    m_Setting.setAccessibleName(m_Tab->tabText(2));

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

void CVelaDlg::connectCommands()
{
    OnCommand(kIdTab, [this] { OnTabChanged(); });
    OnCommand(kIdReadRegister, [this] { m_registerCommands.OnReadRegister(); });
    OnCommand(kIdWriteRegister, [this] {
        if (mayDo(Permission::RegisterWrites, "Write Register"))
            m_registerCommands.OnWriteRegister();
    });
    OnCommand(kIdDefault, [this] { m_registerCommands.OnDefault(); });
    OnCommand(kIdSaveValue, [this] { m_registerCommands.OnSaveValue(); });
    OnCommand(kIdLoadValue, [this] { m_registerCommands.OnLoadValue(); });
    OnCommand(kIdAdmin, [this] { OnAdmin(); });
    OnCommand(kIdQuit, [this] { OnQuit(); });
}

void CVelaDlg::enableCommandButtons()
{
    for (int id :
         {kIdWriteRegister, kIdReadRegister, kIdDefault, kIdAdmin, kIdSaveValue, kIdLoadValue})
        EnableItem(id, true);
}

void CVelaDlg::proposeLaunchDetector()
{
    // The launch option's address replaces the proposed one before the
    // start-up Connect reads it from the page.
    const std::optional<CVelaApp::ProposedDetector> detector = CVelaApp::proposedDetector();
    if (!detector)
        return;
    if (!detector->address.isEmpty())
        m_Setting.SetDlgItemText(setting_ids::kIdIpAddress, detector->address);
    if (!detector->port.isEmpty())
        m_Setting.SetDlgItemText(setting_ids::kIdPort, detector->port);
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
    // Raw files still being written are finished (and sent on) while the
    // window is up to tell a failure.
    m_pipeline.finishWrites();
    auditTrail().record("console.stopped", "");
    EndDialog(platform::kIdOk);
}

void CVelaDlg::OnAdmin()
{
    m_Login.DoModal();
    // User Mode and Cancel leave nobody logged in, and the console locked.
    if (m_idleLock.isLocked() && m_session.current())
        m_idleLock.unlock();
}

void CVelaDlg::closeViewsForLock()
{
    m_session.logOut();
    showControlsFor(*this, std::nullopt);
    if (m_pViewer != nullptr)
        m_pViewer->hide();
    m_export.HideWorklist();
    if (m_pQuality != nullptr) {
        m_pQuality->cancel();
        m_pQuality->hide();
    }
}

void CVelaDlg::OnAbout()
{
    CAboutDlg about(this);
    about.DoModal();
}

void CVelaDlg::OnImageViewer()
{
    if (m_idleLock.isLocked())
        return; // patient images wait for a login
    if (m_pViewer == nullptr) {
        // A window of its own, owned here: the modal main window lets it take input.
        m_pViewer = std::make_unique<ViewerWindow>(
            [this] {
                m_pipeline.finishCorrection();
                return ViewedFrame{reinterpret_cast<const uint16_t*>(m_frames.image()),
                                   frame::kSide, frame::kSide};
            },
            this);
        m_export.AttachViewer(*m_pViewer);
    }
    if (!m_pViewer->isVisible())
        m_pViewer->frameShown();
    m_pViewer->show();
    m_pViewer->raise();
    m_pViewer->activateWindow();
}

archive::DisplayWindow CVelaDlg::displayWindow() const
{
    // As the image view converts.
    return archive::windowForDisplay(m_displaySettings.shift(),
                                     std::clamp(m_displaySettings.brightness, -16383, 16383),
                                     std::clamp(m_displaySettings.contrast, -100, 100));
}

void CVelaDlg::OnPacsSettings()
{
    // Hidden from other roles; a menu left open or a direct call must not get round that.
    if (!m_session.allows(Permission::ArchiveSettings))
        return;
    m_export.OnPacsSettings(this);
}

void CVelaDlg::OnWorklist()
{
    if (m_idleLock.isLocked())
        return; // patients' names wait for a login
    m_export.OnWorklist(this);
}

void CVelaDlg::OnWorklistSettings()
{
    // Hidden from other roles; a menu left open or a direct call must not get round that.
    if (!m_session.allows(Permission::ArchiveSettings))
        return;
    m_export.OnWorklistSettings(this);
}

void CVelaDlg::OnAccounts()
{
    if (!m_session.allows(Permission::AccountManagement))
        return;
    AccountsDialog accounts(m_log, this);
    accounts.setAuditTrail(auditTrail());
    accounts.exec();
}

void CVelaDlg::OnDetectorQa()
{
    if (!m_session.allows(Permission::ImageQualityMeasurement) || m_idleLock.isLocked())
        return;
    if (m_pQuality == nullptr) {
        m_pQualityCapture =
            std::make_unique<quality::QualityCapture>(m_link, m_log, m_Setting, m_Acquisition);
        m_pQuality = std::make_unique<QualityWindow>(
            *m_pQualityCapture,
            [this] {
                m_pipeline.finishCorrection();
                return QualityFrame{&m_pipeline.workingFrame(),
                                    reinterpret_cast<const uint16_t*>(m_frames.image()),
                                    frame::kSide, frame::kSide};
            },
            m_log, this);
        m_pQuality->setBeamSetter(m_qualityBeam);
    }
    m_pQuality->show();
    m_pQuality->raise();
    m_pQuality->activateWindow();
}

void CVelaDlg::setDetectorQaBeam(QualityWindow::BeamSetter setter)
{
    m_qualityBeam = std::move(setter);
    if (m_pQuality != nullptr)
        m_pQuality->setBeamSetter(m_qualityBeam);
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
    m_imageView.PointerReadout(event->position().toPoint());
    Dialog::mouseMoveEvent(event);
}

void CVelaDlg::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The image area lets the mouse through to the window: a double click
    // over it opens the viewer.
    const QWidget* area = GetDlgItem(kIdImageArea);
    if (event->button() == Qt::LeftButton && area != nullptr
        && area->geometry().contains(event->position().toPoint())) {
        OnImageViewer();
        return;
    }
    Dialog::mouseDoubleClickEvent(event);
}

void CVelaDlg::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_pSystemMenu != nullptr)
        m_pSystemMenu->exec(event->globalPos());
}

void CVelaDlg::ShutdownDetectorLink()
{
    m_dispatcher.Shutdown();
    // No frame comes any more: every raw file is finished, and its automatic
    // sending queued, before the export side shuts down.
    m_pipeline.finishWrites();
}
