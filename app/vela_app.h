// The application object: prepares the platform and runs the main window for
// the program's whole run.
#pragma once

class CVelaDlg;

class CVelaApp {
public:
    // The one main window while it exists, else nullptr.
    static CVelaDlg* mainWindow();
    static void setMainWindow(CVelaDlg* window);
};
