// viewer-screenshot DRIVE_C OUTPUT.png [MAIN_WINDOW.png]
//
// Plays the operator once, on the console's own classes, with DRIVE_C as the
// drive C folder (set up as scripts/first-run.sh does): starts the virtual
// detector beside the program, opens the main window (which connects and
// initialises it), takes one exposure of the phantom, opens the image viewer
// from the window menu, draws a region over a bone-like insert and a line
// across the step wedge, points at the insert, and saves the viewer's window
// as the screen shows it (and, if a second file is named, the main window).
// Needs a display (Xvfb is enough). Exit status 0 on success, 1 otherwise.
#include <QApplication>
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
#include "detector/zelvar_module_adapter.h"
#include "imaging/acquisition_ids.h"
#include "platform/paths.h"
#include "platform/scripted_services.h"
#include "viewer/viewer_window.h"

namespace {

bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Lets the window system and the event loop catch up (layout, paint).
void settle()
{
    pumpUntil([] { return false; }, std::chrono::seconds(1));
}

bool logged(const CVelaDlg& window, const QString& text)
{
    const QTableWidget* list = const_cast<CVelaDlg&>(window).eventLog().list();
    for (int row = 0; row < list->rowCount(); ++row)
        if (list->item(row, 1) != nullptr && list->item(row, 1)->text() == text)
            return true;
    return false;
}

bool saveWindow(QWidget* window, const QString& path)
{
    const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
    if (shot.isNull() || !shot.save(path, "PNG")) {
        std::fprintf(stderr, "viewer-screenshot: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

int fail(const char* why)
{
    std::fprintf(stderr, "viewer-screenshot: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 3 || arguments.size() > 4)
        return fail("usage: viewer-screenshot DRIVE_C OUTPUT.png [MAIN_WINDOW.png]");
    paths::setDriveCFolder(arguments[1].toStdString());
    std::string error;
    if (!paths::prepareDriveFolder(error))
        return fail(error.c_str());

    VirtualDetectorChild detector;
    QString why;
    if (!detector.start(QApplication::applicationDirPath() + "/virtual-detector", why))
        return fail(qPrintable("cannot start the virtual detector: " + why));
    CVelaApp::setProposedDetector({QStringLiteral("127.0.0.1"), QString::number(detector.port())});

    // The drive is uncalibrated, so the console shows the exposure and then
    // tells the operator that no bright frame exists: that box would hold
    // the program, and the picture is what it is for. The text goes to stderr.
    auto boxes = std::make_unique<ScriptedMessageBoxService>();
    boxes->onShow = [](const ScriptedMessageBoxService::Shown& box) {
        std::fprintf(stderr, "viewer-screenshot: message box: %s\n", qPrintable(box.text));
    };
    installMessageBoxService(std::move(boxes));

    ZelvarModule module;
    int status = 0;
    {
        CVelaDlg window(module);
        CVelaApp::setMainWindow(&window);
        window.Create(nullptr); // start-up: Load Value, Connect, Initial
        window.show();
        if (!pumpUntil([&] { return logged(window, "Detector Init Success"); },
                       std::chrono::seconds(30)))
            status = fail("the detector did not initialise");
        if (status == 0) {
            window.acquisitionPage().SendCommand(acquisition_ids::kIdAcquisition);
            if (!pumpUntil([&] { return logged(window, "Recv Image Success"); },
                           std::chrono::seconds(60)))
                status = fail("no exposure arrived");
        }
        if (status == 0) {
            window.systemMenu()->actions().front()->trigger(); // "Image Viewer..."
            ViewerWindow* viewer = window.imageViewer();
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
            if (!saveWindow(viewer, arguments[2])
                || (arguments.size() == 4 && !saveWindow(&window, arguments[3])))
                status = 1;
        }
        window.ShutdownDetectorLink();
        CVelaApp::setMainWindow(nullptr);
    }
    return status;
}
