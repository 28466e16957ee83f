// The application object: prepares the platform and runs the main window for
// the program's whole run.
#pragma once

#include <QString>

#include <functional>
#include <optional>

class CVelaDlg;
class IDetectorModule;

class CVelaApp {
public:
    // The one main window while it exists, else nullptr.
    static CVelaDlg* mainWindow();
    static void setMainWindow(CVelaDlg* window);

    // Starts the socket layer (on failure shows string 103 and returns), then
    // builds the main window over `module`, hands it to `prepare` (windows
    // that belong to it are attached there), runs it modally and destroys it.
    // Returns false, as the program then ends: no message loop follows.
    static bool InitInstance(IDetectorModule& module,
                             const std::function<void(CVelaDlg&)>& prepare = {});

    // The detector address and port proposed on the Setting page in place of
    // the built-in ones (launch option --detector); empty texts keep those.
    struct ProposedDetector {
        QString address;
        QString port;
    };
    static void setProposedDetector(const ProposedDetector& detector);
    static std::optional<ProposedDetector> proposedDetector();
};
