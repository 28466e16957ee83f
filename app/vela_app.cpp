// The application object.
#include "app/vela_app.h"

#include "app/termination_signal.h"
#include "app/vela_dlg.h"
#include "platform/local_time.h"
#include "platform/services.h"
#include "resources/strings.h"

namespace {

CVelaDlg* g_mainWindow = nullptr;
std::optional<CVelaApp::ProposedDetector> g_proposedDetector;

} // namespace

CVelaDlg* CVelaApp::mainWindow()
{
    return g_mainWindow;
}
void CVelaApp::setMainWindow(CVelaDlg* window)
{
    g_mainWindow = window;
}

void CVelaApp::setProposedDetector(const ProposedDetector& detector)
{
    g_proposedDetector = detector;
}
std::optional<CVelaApp::ProposedDetector> CVelaApp::proposedDetector()
{
    return g_proposedDetector;
}

bool CVelaApp::InitInstance(IDetectorModule& module, const std::function<void(CVelaDlg&)>& prepare)
{
    // Qt needs no registration of control classes, no control hosting and no
    // settings key: only the socket layer can fail here.
    if (!platform::startSockets()) {
        AfxMessage(nullptr, loadString(kIdsSocketsInitFailed));
        return false;
    }

    {
        CVelaDlg dialog(module);
        setMainWindow(&dialog);
        if (prepare)
            prepare(dialog);
        const TerminationSignal terminate([&dialog] { dialog.OnQuit(); });
        dialog.DoModal();
        // The module lets go of the receive buffer before the window goes.
        dialog.ShutdownDetectorLink();
        setMainWindow(nullptr);
    }
    // The program ends here; no message loop runs after the main window.
    return false;
}
