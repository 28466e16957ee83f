// The image viewer window: assembles the canvas and the panels beside it.
#include "viewer/viewer_window.h"

#include <QAction>
#include <QActionGroup>
#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

#include "kernels/histogram.h"
#include "kernels/region_statistics.h"
#include "platform/durable_file.h"
#include "platform/save_folder.h"
#include "platform/services.h"
#include "viewer/figure_label.h"
#include "viewer/histogram_widget.h"
#include "viewer/line_profile.h"
#include "viewer/profile_plot.h"
#include "viewer/statistics_panel.h"
#include "viewer/window_controls.h"

namespace {

const QString kPointerFigure = QStringLiteral("Pixel under the pointer");

// Adds one entry to `menu` and returns it, so callers can still make it checkable or replace its
// shortcuts. An empty `key` leaves the entry without a shortcut, which is how the preset entries
// are added. `receiver` is the connection's context, so the slot stops being called once the
// receiver is destroyed.
QAction* menuEntry(QMenu* menu, const QString& text, const QKeySequence& key, QObject* receiver,
                   std::function<void()> slot)
{
    QAction* action = menu->addAction(text);
    if (!key.isEmpty())
        action->setShortcut(key);
    // The `triggered` signal's checked flag is dropped; the moved-in slot takes no arguments.
    QObject::connect(action, &QAction::triggered, receiver, [slot = std::move(slot)] { slot(); });
    return action;
}

// Wraps `content` in a group box whose accessible name is its title. The box has no parent until
// the caller adds it to a layout.
QGroupBox* group(const QString& title, QWidget* content)
{
    auto* box = new QGroupBox(title);
    box->setAccessibleName(title);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(content);
    return box;
}

} // namespace

// The canvas is made in the initializer list because `buildPanels` puts it in the splitter.
// `buildPanels` must run before `buildMenus`, whose actions connect to the controls' check boxes.
// `applySettings` runs last because it uses the menu and tool actions.
ViewerWindow::ViewerWindow(FrameProvider provider, QWidget* parent)
    : QMainWindow(parent, Qt::Window), m_canvas(new FrameCanvas)
{
    setObjectName(QStringLiteral("imageViewer"));
    setWindowTitle(QStringLiteral("Image Viewer"));
    setAccessibleName(QStringLiteral("Image Viewer"));
    m_canvas->setFrameProvider(std::move(provider));
    buildPanels();
    buildMenus();
    applySettings(ViewerSettings::load());
}

// Writes only when something changed since the settings were last kept. For example, `closeEvent`
// keeps them and clears the flag, so a later destruction with no further change writes nothing.
ViewerWindow::~ViewerWindow()
{
    if (m_bShownSinceKept)
        keepSettings();
}

void ViewerWindow::buildPanels()
{
    m_controls = new WindowControls;
    m_histogram = new HistogramWidget;
    m_statistics = new StatisticsPanel;
    m_profile = new ProfilePlot;

    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->addWidget(group(QStringLiteral("Window / level"), m_controls));
    // The histogram and the line profile take stretch 1, so extra height is shared between those
    // two groups.
    column->addWidget(group(QStringLiteral("Histogram"), m_histogram), 1);
    column->addWidget(group(QStringLiteral("Region"), m_statistics));
    column->addWidget(group(QStringLiteral("Line profile"), m_profile), 1);
    auto* scroll = new QScrollArea;
    scroll->setAccessibleName(QStringLiteral("Viewer panels"));
    scroll->setWidget(panel);
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(300);

    auto* splitter = new QSplitter;
    splitter->setAccessibleName(QStringLiteral("Picture and panels"));
    splitter->addWidget(m_canvas);
    splitter->addWidget(scroll);
    // On resize the canvas takes all extra width, and the panel column keeps its size.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    setCentralWidget(splitter);

    m_readout = new QLabel;
    // The readout starts as its caption with an empty value; `showPointer` fills it in later.
    figure_label::show(m_readout, kPointerFigure, QString());
    m_readout->setMinimumWidth(260);
    m_zoom = new QLabel;
    figure_label::show(m_zoom, QStringLiteral("Zoom"), QString());
    statusBar()->addWidget(m_readout, 1);
    statusBar()->addPermanentWidget(m_zoom);

    connect(m_controls, &WindowControls::windowEdited, this, &ViewerWindow::applyWindow);
    connect(m_controls, &WindowControls::automaticRequested, this,
            &ViewerWindow::applyAutomaticWindow);
    // Mirrors the check box into the menu action. The action's `toggled` then sets the box to the
    // state it already has, which emits nothing, so the two do not loop. Turning the option on
    // also applies the automatic window at once.
    connect(m_controls, &WindowControls::automaticForEachFrameChanged, this, [this](bool on) {
        m_automaticAction->setChecked(on);
        m_bShownSinceKept = true;
        if (on)
            applyAutomaticWindow();
    });
    // Only the controls and the histogram follow a drag here. The canvas is not given the window,
    // and the Invert action is not touched.
    connect(m_canvas, &FrameCanvas::windowDragged, this, [this](const WindowLevel& window) {
        m_controls->showWindowLevel(window);
        m_histogram->setWindowLevel(window);
        m_bShownSinceKept = true;
    });
    connect(m_canvas, &FrameCanvas::pointerMoved, this, &ViewerWindow::showPointer);
    connect(m_canvas, &FrameCanvas::regionChanged, this, &ViewerWindow::updateRegionStatistics);
    connect(m_canvas, &FrameCanvas::lineChanged, this, &ViewerWindow::updateProfile);
    connect(m_canvas, &FrameCanvas::viewChanged, this, &ViewerWindow::updateZoomLabel);
}

void ViewerWindow::buildMenus()
{
    m_fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    menuEntry(m_fileMenu, QStringLiteral("Save view as &PNG..."), QKeySequence::Save, this,
              [this] { onSaveViewAsPng(); });
    // Export entries go here, between saving the view and closing.
    m_closeSeparator = m_fileMenu->addSeparator();
    menuEntry(m_fileMenu, QStringLiteral("&Close"), QKeySequence::Close, this, [this] { close(); });

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    QAction* fit = menuEntry(view, QStringLiteral("&Fit to window"), QKeySequence(Qt::Key_F), this,
                             [this] { m_canvas->fitToWindow(); });
    QAction* actual = menuEntry(view, QStringLiteral("&Actual size (1:1)"), QKeySequence(Qt::Key_1),
                                this, [this] { m_canvas->showActualSize(); });
    QAction* zoomIn = menuEntry(view, QStringLiteral("Zoom &in"), QKeySequence(Qt::Key_Plus), this,
                                [this] { m_canvas->zoomIn(); });
    // Replaces the single shortcut set by `menuEntry` with the whole list, adding Equal and the
    // platform's zoom-in key.
    zoomIn->setShortcuts(
        {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal), QKeySequence::ZoomIn});
    QAction* zoomOut = menuEntry(view, QStringLiteral("Zoom &out"), QKeySequence(Qt::Key_Minus),
                                 this, [this] { m_canvas->zoomOut(); });
    zoomOut->setShortcuts({QKeySequence(Qt::Key_Minus), QKeySequence::ZoomOut});
    view->addSeparator();
    m_fullScreenAction = menuEntry(view, QStringLiteral("F&ull screen"), QKeySequence(Qt::Key_F11),
                                   this, [this] { toggleFullScreen(); });
    m_fullScreenAction->setCheckable(true);

    QMenu* window = menuBar()->addMenu(QStringLiteral("&Window"));
    QAction* automatic =
        menuEntry(window, QStringLiteral("&Automatic window"), QKeySequence(Qt::Key_A), this,
                  [this] { applyAutomaticWindow(); });
    // Made without `menuEntry` because it has no slot of its own. Its `toggled` drives the check
    // box, and the box's `toggled` reaches the handler connected in `buildPanels`.
    m_automaticAction = window->addAction(QStringLiteral("Automatic window for each &new frame"));
    m_automaticAction->setCheckable(true);
    connect(m_automaticAction, &QAction::toggled, m_controls->automaticBox(),
            &QCheckBox::setChecked);
    m_invertAction = window->addAction(QStringLiteral("&Invert"));
    m_invertAction->setShortcut(QKeySequence(Qt::Key_I));
    m_invertAction->setCheckable(true);
    // Checking Invert goes through the check box, so it becomes a `windowEdited` signal and then
    // an `applyWindow` call like any other edit.
    connect(m_invertAction, &QAction::toggled, m_controls->invertBox(), &QCheckBox::setChecked);
    window->addSeparator();
    for (const WindowPreset& preset : windowPresets())
        menuEntry(window, preset.name, {}, this, [this, preset] {
            WindowLevel chosen = preset.window;
            chosen.invert = windowLevel().invert;
            applyWindow(chosen);
        });

    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    auto* toolGroup = new QActionGroup(this);
    const struct {
        const char* text;
        Qt::Key key;
        CanvasTool tool;
    } toolEntries[] = {{"&Pan", Qt::Key_P, CanvasTool::Pan},
                       {"&Region", Qt::Key_R, CanvasTool::Region},
                       {"&Line", Qt::Key_L, CanvasTool::Line}};
    for (int t = 0; t < 3; ++t) {
        const auto& entry = toolEntries[t];
        QAction* action = menuEntry(tools, QString::fromLatin1(entry.text), QKeySequence(entry.key),
                                    this, [this, tool = entry.tool] { setTool(tool); });
        action->setCheckable(true);
        // The action group makes the three tools exclusive, so checking one unchecks the others.
        toolGroup->addAction(action);
        m_toolActions[t] = action;
    }
    tools->addSeparator();
    menuEntry(tools, QStringLiteral("&Clear region and line"), QKeySequence(Qt::Key_Delete), this,
              [this] {
                  m_canvas->setRegion(std::nullopt);
                  m_canvas->setLine(std::nullopt);
              });

    QToolBar* bar = addToolBar(QStringLiteral("Viewer tools"));
    bar->setObjectName(QStringLiteral("viewerToolBar"));
    bar->setAccessibleName(QStringLiteral("Viewer tools"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addActions({fit, actual, zoomIn, zoomOut, m_fullScreenAction});
    bar->addSeparator();
    bar->addActions({m_toolActions[0], m_toolActions[1], m_toolActions[2]});
    bar->addSeparator();
    bar->addActions({automatic, m_invertAction});
    // The keys work wherever the focus is in the viewer, as the menus say.
    for (QAction* action : findChildren<QAction*>())
        action->setShortcutContext(Qt::WindowShortcut);
}

// Each step below sets `m_bShownSinceKept`, so the flag is cleared at the end. That way, restoring
// settings does not count as a change to keep.
void ViewerWindow::applySettings(const ViewerSettings& settings)
{
    applyWindow(settings.window);
    m_controls->setAutomaticForEachFrame(settings.automaticForEachFrame);
    // Checking the action makes it set the check box to the state it already has, so the automatic
    // window is not applied here.
    m_automaticAction->setChecked(settings.automaticForEachFrame);
    setTool(settings.tool);
    if (settings.fitted)
        m_canvas->fitToWindow();
    else
        m_canvas->setView(settings.scale, settings.centre);
    // A place kept from a screen that is no longer there is not used.
    if (settings.geometry.isValid()
        && QGuiApplication::screenAt(settings.geometry.center()) != nullptr)
        setGeometry(settings.geometry);
    else
        resize(settings.geometry.isValid() ? settings.geometry.size() : QSize(1100, 800));
    m_bShownSinceKept = false;
}

ViewerSettings ViewerWindow::currentSettings() const
{
    ViewerSettings s;
    s.window = windowLevel();
    s.automaticForEachFrame = m_controls->automaticForEachFrame();
    const ViewTransform& view = m_canvas->transform();
    s.fitted = view.fitted();
    s.scale = view.scale();
    s.centre = view.centre();
    s.tool = m_canvas->tool();
    // While maximised or full screen, the normal geometry is kept, so the next start restores the
    // ordinary window rather than the screen's size.
    s.geometry = isFullScreen() || isMaximized() ? normalGeometry() : geometry();
    return s;
}

void ViewerWindow::keepSettings()
{
    currentSettings().save();
    m_bShownSinceKept = false;
}

// Hidden, the viewer only marks the frame stale, and `showEvent` reads it later. Visible, it posts
// at most one read, so any further calls before it runs only set the flag.
void ViewerWindow::frameShown()
{
    m_bStale = true;
    if (!isVisible() || m_bRefreshPosted)
        return;
    m_bRefreshPosted = true;
    QTimer::singleShot(0, this, [this] {
        m_bRefreshPosted = false;
        // The check runs again because `showEvent` may have read the frame already, or the window
        // may have been hidden in the meantime.
        if (m_bStale && isVisible())
            refresh();
    });
}

void ViewerWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Setting the flag here makes destruction after any showing write the settings.
    m_bShownSinceKept = true;
    if (m_bStale)
        refresh();
}

void ViewerWindow::closeEvent(QCloseEvent* event)
{
    // Settings are kept before the base class handles the close.
    keepSettings();
    QMainWindow::closeEvent(event);
}

void ViewerWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape only leaves full screen; in every other case it gets the default handling.
    if (event->key() == Qt::Key_Escape && isFullScreen()) {
        toggleFullScreen();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void ViewerWindow::refresh()
{
    // `m_counts` is either `kHistogramBins` long or empty; `applyAutomaticWindow` relies on this
    // to tell whether a frame has been read. The histogram covers the whole frame and must be
    // computed before the automatic window, which reads it.
    m_bStale = false;
    const ViewedFrame f = frame();
    if (f.valid()) {
        m_counts.resize(kernels::kHistogramBins);
        kernels::histogram(f.pixels, f.width, f.height, {0, 0, f.width, f.height}, m_counts.data());
    } else {
        m_counts.clear();
    }
    m_histogram->setCounts(m_counts);
    if (m_controls->automaticForEachFrame())
        applyAutomaticWindow();
    m_canvas->frameChanged();
    updateRegionStatistics();
    updateProfile();
}

ViewedFrame ViewerWindow::frame() const
{
    return m_canvas->frame();
}

WindowLevel ViewerWindow::windowLevel() const
{
    return m_canvas->windowLevel();
}

void ViewerWindow::setWindowLevel(const WindowLevel& window)
{
    // Outside callers are clamped here. Internal callers pass windows that are already in range.
    applyWindow(window.clamped());
}

void ViewerWindow::applyWindow(const WindowLevel& window)
{
    m_canvas->setWindowLevel(window);
    m_controls->showWindowLevel(window);
    m_histogram->setWindowLevel(window);
    if (m_invertAction != nullptr && m_invertAction->isChecked() != window.invert) {
        // The blocker stops the action's `toggled` signal from reaching the Invert box, which
        // would emit `windowEdited` and call this method again.
        const QSignalBlocker quiet(m_invertAction);
        m_invertAction->setChecked(window.invert);
    }
    m_bShownSinceKept = true;
}

void ViewerWindow::applyAutomaticWindow()
{
    // `automaticWindow` reads from the 0.5 % to the 99.5 % point of the histogram and keeps the
    // current invert setting.
    if (m_counts.size() != kernels::kHistogramBins)
        return; // no frame read yet
    applyWindow(automaticWindow(m_counts.data(), windowLevel().invert));
}

void ViewerWindow::showPointer(bool inside, QPoint pixel, int value)
{
    figure_label::show(
        m_readout, kPointerFigure,
        inside ? QStringLiteral("X %1  Y %2  Value %3").arg(pixel.x()).arg(pixel.y()).arg(value)
               : QString());
}

QString ViewerWindow::pointerReadout() const
{
    return m_readout->text();
}

void ViewerWindow::updateRegionStatistics()
{
    const auto& region = m_canvas->region();
    const ViewedFrame f = frame();
    // Without a region, or with no valid frame, the panel is emptied. Otherwise the region's sums
    // are reduced to statistics.
    if (!region || !f.valid()) {
        m_statistics->showStatistics(std::nullopt, {});
        return;
    }
    m_statistics->showStatistics(
        region, kernels::statisticsOf(kernels::regionSums(f.pixels, f.width, f.height, *region)));
}

void ViewerWindow::updateProfile()
{
    const auto& line = m_canvas->line();
    // Without a line, the plot gets an empty profile.
    m_profile->setProfile(line ? lineProfile(frame(), *line) : LineProfile{});
}

void ViewerWindow::updateZoomLabel()
{
    const ViewTransform& view = m_canvas->transform();
    // The `%%2` leaves a literal percent sign before the second argument. A fitted view at scale
    // 0.5 shows "Zoom 50.0 % (fit)"; an unfitted view at scale 1.25 shows "Zoom 125.0 %".
    figure_label::show(m_zoom, QStringLiteral("Zoom"),
                       QStringLiteral("Zoom %1 %%2")
                           .arg(view.scale() * 100, 0, 'f', 1)
                           .arg(view.fitted() ? QStringLiteral(" (fit)") : QString()));
    m_bShownSinceKept = true;
}

void ViewerWindow::setTool(CanvasTool tool)
{
    m_canvas->setTool(tool);
    // The index maps Pan (and any other tool) to 0, Region to 1 and Line to 2. Calling
    // `setChecked` emits `toggled` but not `triggered`, so it does not call this method again.
    const int index = tool == CanvasTool::Region ? 1 : tool == CanvasTool::Line ? 2 : 0;
    m_toolActions[index]->setChecked(true);
    m_bShownSinceKept = true;
}

void ViewerWindow::toggleFullScreen()
{
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
    // The check follows the actual state, so leaving full screen with Escape also clears it in the
    // menu.
    m_fullScreenAction->setChecked(isFullScreen());
}

void ViewerWindow::addExportAction(QAction* action)
{
    // Inserted before the separator, so entries keep the order in which they were added.
    m_fileMenu->insertAction(m_closeSeparator, action);
}

QImage ViewerWindow::viewImage()
{
    return m_canvas->grab().toImage();
}

bool ViewerWindow::saveViewAsPng(const QString& hostPath)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The image is encoded in memory first, so a failed encoding writes nothing. Only the complete
    // PNG bytes go to `writeFileDurably`.
    const platform::Status saved = !viewImage().save(&buffer, "PNG")
        ? platform::Status::failure("the picture could not be encoded")
        : files::writeFileDurably(hostPath.toStdString(),
                                  std::string_view(png.constData(), std::size_t(png.size())));
    if (!saved.ok()) {
        messageBoxes().show(this, applicationTitle(),
                            QStringLiteral("The view was not saved as %1: %2")
                                .arg(hostPath, QString::fromStdString(saved.message())),
                            MessageIcon::Warning);
        return false;
    }
    // Only a successful save records its folder for later proposals.
    save_folder::remember(hostPath.toStdString());
    return true;
}

void ViewerWindow::onSaveViewAsPng()
{
    // The proposed name carries a time stamp. Cancelling the dialog saves nothing.
    const QString proposed = QString::fromStdString(
        save_folder::proposal("View_" + save_folder::timeStamp() + ".png").string());
    const std::optional<QString> chosen = fileDialogs().saveFile(
        this, QStringLiteral("Save view as PNG"), proposed, QStringLiteral("PNG image (*.png)"));
    if (chosen)
        saveViewAsPng(*chosen);
}
