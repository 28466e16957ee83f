/*
 * Runs the console's main window against an in-process virtual detector for the benchmarks. The
 * constructor points drive C at the caller's folder. start() brings the detector up first and lets
 * the caller lay out files from its panel model. It then publishes the detector's loopback
 * address, creates the window and pumps events until the log reports initialisation. The
 * destructor undoes this, closing the detector link before the window goes and clearing the
 * application's globals.
 */
#include "bench/pipeline/console_session.h"

#include <QCoreApplication>
#include <QTableWidget>
#include <QTimer>

#include "app/vela_app.h"
#include "platform/paths.h"

namespace bench {

bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    // Asleep in the event loop until something arrives, as the console's own
    // loop is: spinning would take a core from the work being measured. The
    // timer wakes the loop at the deadline.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The timer posts an event at the deadline, so that a wait for more events returns even when
    // nothing else happens. For example, with a 30 s timeout the loop wakes at 30 s to check the
    // deadline.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(timeout);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

ConsoleSession::ConsoleSession(std::filesystem::path driveC, vd::ServerOptions detectorOptions)
    : m_detector(detectorOptions)
{
    paths::setDriveCFolder(std::move(driveC));
}

ConsoleSession::~ConsoleSession()
{
    if (m_window != nullptr) {
        m_window->ShutdownDetectorLink();
        m_window.reset();
    }
    CVelaApp::setMainWindow(nullptr);
    CVelaApp::setProposedDetector({});
}

bool ConsoleSession::start(const std::function<void(const vd::FrameSynthesizer&)>& layOut,
                           std::string* error)
{
    if (!m_detector.start(error))
        return false;
    layOut(m_detector.synthesizer());
    // This is set before the window exists, because the window's start-up connects to the proposed
    // detector.
    CVelaApp::setProposedDetector({"127.0.0.1", QString::number(m_detector.port())});
    m_window = std::make_unique<CVelaDlg>(m_module);
    CVelaApp::setMainWindow(m_window.get());
    m_window->Create(nullptr); // start-up: Load Value, Connect, Initial
    m_window->show();
    if (!pumpUntil([&] { return logged("Detector Init Success") > 0; })) {
        if (error != nullptr)
            *error = "the detector did not come up";
        return false;
    }
    return true;
}

int ConsoleSession::logged(const QString& text) const
{
    int count = 0;
    const QTableWidget* list = m_window->eventLog().list();
    for (int row = 0; row < list->rowCount(); ++row)
        count += list->item(row, 1) != nullptr && list->item(row, 1)->text() == text;
    return count;
}

} // namespace bench
