// walkthrough-screenshots DRIVE_C OUTPUT_FOLDER
//
// Plays a new user's first session once, on the console's own classes, and
// saves the README's pictures into OUTPUT_FOLDER. DRIVE_C is a drive C folder
// set up as scripts/first-run.sh does. The program starts the virtual
// detector beside it as `vela --virtual-detector` does, with the generator
// window, and then, through the controls as an operator would:
//   start-up (connect, initialise)                         -> 01-start.png
//   empty beam; "Get Bright" at three dose rates, "Get Dark",
//   "BPM Generate" on the Calibration page                  -> 02-calibration.png
//   phantom; every correction and "G-Filter", "Acquisition"
//   on the Acquisition page                                 -> 03-exposure.png
//   the image viewer on the exposure, a region and a line   -> viewer.png
//   the viewer's File menu with the export entries           -> 04-export.png
// Needs a display (Xvfb is enough). Message boxes are answered at once and
// their texts printed; any box but the expected ones fails the run. Exit
// status 0 on success, 1 otherwise.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTableWidget>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "app/vela_app.h"
#include "app/vela_dlg.h"
#include "app/virtual_detector_child.h"
#include "app/virtual_generator.h"
#include "detector/zelvar_module_adapter.h"
#include "platform/paths.h"
#include "platform/scripted_services.h"
#include "resources/acquisition_ids.h"
#include "resources/calibration_ids.h"
#include "viewer/viewer_window.h"
#include "xray_generator/generator_window.h"

namespace {

using namespace std::chrono_literals;

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Lets the window system and the event loop catch up (layout, paint).
void settle()
{
    pumpUntil([] { return false; }, 1s);
}

class Session {
public:
    Session(CVelaDlg& window, GeneratorWindow& generator, QString outputFolder)
        : m_window(window), m_generator(generator), m_output(std::move(outputFolder))
    {
    }

    int logged(const QString& text) const
    {
        int count = 0;
        const QTableWidget* list = m_window.eventLog().list();
        for (int row = 0; row < list->rowCount(); ++row)
            count += list->item(row, 1) != nullptr && list->item(row, 1)->text() == text;
        return count;
    }

    // Waits for one more `text` in the log than there was when `before` was taken.
    bool waitForLog(const QString& text, int before, std::chrono::milliseconds timeout = 60s)
    {
        if (pumpUntil([&] { return logged(text) > before; }, timeout))
            return true;
        return fail(("no \"" + text + "\" in the event log").toUtf8().constData());
    }

    bool fail(const char* why)
    {
        std::fprintf(stderr, "walkthrough-screenshots: %s\n", why);
        m_failed = true;
        return false;
    }
    bool failed() const { return m_failed; }

    void showPage(int index)
    {
        m_window.tabControl()->setCurrentIndex(index);
        settle();
    }

    // Clicks a page's button or check box as the mouse would.
    void click(Dialog& page, int id)
    {
        if (auto* button = qobject_cast<QAbstractButton*>(page.GetDlgItem(id)))
            button->click();
        else
            fail("a control to click is not a button");
    }
    void tick(Dialog& page, int id)
    {
        if (!page.IsChecked(id))
            click(page, id);
    }

    // Sets what is in the beam and the dose rate in the generator window and
    // waits until the detector reports both.
    bool setBeam(vd::Scene scene, double doseRate)
    {
        QComboBox* sceneBox = m_generator.sceneBox();
        if (!pumpUntil([&] { return sceneBox->isEnabled(); }, 10s))
            return fail("the generator window never reached the detector");
        sceneBox->setCurrentIndex(sceneBox->findData(int(scene)));
        m_generator.doseRateBox()->setValue(doseRate);
        if (pumpUntil(
                [&] {
                    const auto& state = m_generator.lastState();
                    return state && state->scene == scene && state->doseRate == doseRate;
                },
                10s))
            return true;
        return fail("the detector did not take the scene and dose rate");
    }

    bool capture(int buttonId)
    {
        CCalibration& page = m_window.calibrationPage();
        const int before = logged("Recv Image Success");
        click(page, buttonId);
        if (!waitForLog("Recv Image Success", before))
            return false;
        // Stored once the page's buttons come back.
        return pumpUntil([&] { return page.IsItemEnabled(buttonId); }, 10s)
            || fail("a capture did not end");
    }

    bool save(QWidget* window, const char* name)
    {
        window->raise();
        settle();
        return saveArea(window->frameGeometry(), name);
    }

    // The main window with the generator window beside it.
    bool saveWithGenerator(const char* name)
    {
        // Where the generator window first goes beside the main window; with
        // no window manager on the X server it can be left over it later.
        m_generator.move(m_window.frameGeometry().topRight() + QPoint(8, 0));
        settle();
        return saveArea(m_window.frameGeometry().united(m_generator.frameGeometry()), name);
    }

    CVelaDlg& window() { return m_window; }

    // The screen's pixels in `area`, as the X server shows them.
    bool saveArea(const QRect& area, const char* name)
    {
        const QImage shot = m_window.screen()
                                ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                .toImage();
        const QString path = QDir(m_output).filePath(QString::fromUtf8(name));
        if (shot.isNull() || !shot.save(path, "PNG"))
            return fail(qPrintable("cannot write " + path));
        std::printf("walkthrough-screenshots: wrote %s\n", qPrintable(path));
        return true;
    }

private:
    CVelaDlg& m_window;
    GeneratorWindow& m_generator;
    QString m_output;
    bool m_failed = false;
};

// The tabs in their order on the main window.
constexpr int kAcquisitionTab = 0;
constexpr int kCalibrationTab = 1;

bool calibrate(Session& s)
{
    s.showPage(kCalibrationTab);
    // Flat fields at about 4000, 8000 and 12000 counts above the offset with
    // the delivered exposure period of 2500 ms.
    for (double doseRate : {1.6, 3.2, 4.8}) {
        if (!s.setBeam(vd::Scene::EmptyBeam, doseRate) || !s.capture(calibration_ids::kIdGetBright))
            return false;
    }
    if (!s.capture(calibration_ids::kIdGetDark))
        return false;
    const int before = s.logged("BPM Generated!!");
    s.click(s.window().calibrationPage(), calibration_ids::kIdBpmGenerate);
    return s.waitForLog("BPM Generated!!", before, 120s);
}

bool expose(Session& s)
{
    using namespace acquisition_ids;
    s.showPage(kAcquisitionTab);
    CAcquisition& page = s.window().acquisitionPage();
    for (int id : {kIdGainCorrection, kIdOffsetCorrection, kIdBpmCorrection, kIdGFilter})
        s.tick(page, id);
    if (!s.setBeam(vd::Scene::Phantom, 3.2))
        return false;
    const int before = s.logged("Recv Image Success");
    s.click(page, kIdAcquisition);
    return s.waitForLog("Recv Image Success", before);
}

bool showInViewer(Session& s)
{
    s.window().OnImageViewer();
    ViewerWindow* viewer = s.window().imageViewer();
    viewer->setGeometry(40, 40, 1240, 860);
    settle();
    FrameCanvas* canvas = viewer->canvas();
    canvas->fitToWindow();
    // The densest insert at (1972, 1860) and the wedge at rows 2700 .. 2949.
    canvas->setTool(CanvasTool::Region);
    canvas->setRegion(kernels::PlaneRegion{1922, 1810, 100, 100});
    canvas->setLine(QLineF(300.5, 2825.5, 2771.5, 2825.5));
    const QPointF insert = canvas->transform().toView(QPointF(1972.5, 1100.5));
    QMouseEvent move(QEvent::MouseMove, insert, canvas->mapToGlobal(insert), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    settle();
    return s.save(viewer, "viewer.png");
}

bool showExportMenu(Session& s)
{
    ViewerWindow* viewer = s.window().imageViewer();
    QMenu* menu = viewer->fileMenu();
    menu->popup(viewer->mapToGlobal(QPoint(8, 30)));
    settle();
    const bool saved =
        s.saveArea(viewer->frameGeometry().united(menu->frameGeometry()), "04-export.png");
    menu->hide();
    return saved;
}

int fail(const char* why)
{
    std::fprintf(stderr, "walkthrough-screenshots: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3)
        return fail("usage: walkthrough-screenshots DRIVE_C OUTPUT_FOLDER");
    paths::setDriveCFolder(arguments[1].toStdString());
    if (const platform::Status drive = paths::prepareDriveFolder(); !drive.ok())
        return fail(drive.message().c_str());
    if (!QDir().mkpath(arguments[2]))
        return fail("cannot create the output folder");

    // Boxes are answered at once; the session expects none.
    auto boxes = std::make_unique<ScriptedMessageBoxService>();
    bool unexpectedBox = false;
    boxes->onShow = [&unexpectedBox](const ScriptedMessageBoxService::Shown& box) {
        std::fprintf(stderr, "walkthrough-screenshots: message box: %s\n", qPrintable(box.text));
        unexpectedBox = true;
    };
    installMessageBoxService(std::move(boxes));

    VirtualDetectorChild detector;
    if (const platform::Status started =
            detector.start(QApplication::applicationDirPath() + "/virtual-detector");
        !started.ok())
        return fail(("cannot start the virtual detector: " + started.message()).c_str());
    CVelaApp::setProposedDetector({QStringLiteral("127.0.0.1"), QString::number(detector.port())});

    ZelvarModule module;
    int status = 0;
    {
        CVelaDlg window(module);
        CVelaApp::setMainWindow(&window);
        GeneratorWindow* generator = attachVirtualDetector(window, detector);
        window.Create(nullptr); // start-up: Load Value, Connect, Initial
        window.move(0, 0);
        window.show();
        Session s(window, *generator, arguments[2]);
        const bool done = s.waitForLog("Detector Init Success", 0, 30s)
            && s.saveWithGenerator("01-start.png") && calibrate(s)
            && s.saveWithGenerator("02-calibration.png") && expose(s)
            && s.saveWithGenerator("03-exposure.png") && showInViewer(s) && showExportMenu(s);
        if (!done || unexpectedBox)
            status = 1;
        window.ShutdownDetectorLink();
        CVelaApp::setMainWindow(nullptr);
    }
    return status;
}
