// The console's entry point: launch options, the drive folder, the virtual
// detector when asked for, then the application object.
#include <QApplication>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/admin_credential.h"
#include "app/build_info.h"
#include "app/launch_options.h"
#include "app/set_admin_password.h"
#include "app/user_command.h"
#include "app/vela_app.h"
#include "app/virtual_detector_child.h"
#include "app/virtual_generator.h"
#include "detector/zelvar_module_adapter.h"
#include "platform/paths.h"
#include "resources/icons.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

std::vector<std::string> argumentsOf(int argc, char** argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

int usageError(const std::string& error)
{
    std::fprintf(stderr, "vela: %s\n\n%s", error.c_str(), launchUsage().c_str());
    return kExitUsage;
}

bool prepareDrive(const LaunchOptions& options)
{
    if (options.driveC)
        paths::setDriveCFolder(*options.driveC);
    const platform::Status drive = paths::prepareDriveFolder();
    if (!drive.ok()) {
        std::fprintf(stderr, "vela: %s\n", drive.message().c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // --help and bad options must work without a display, so the console's
    // own options (all starting with "--") are checked before Qt starts; Qt's
    // options (-platform, -style, ...) are Qt's to take.
    std::vector<std::string> ours;
    const std::vector<std::string> all = argumentsOf(argc, argv);
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].rfind("--", 0) != 0)
            continue;
        ours.push_back(all[i]);
        // Values of our options are ours too: "--user add NAME" takes two.
        const size_t values = all[i] == "--user" ? 2
            : all[i] == "--drive-c" || all[i] == "--detector" || all[i] == "--role"
                || all[i].rfind("--user=", 0) == 0
            ? 1
            : 0;
        for (size_t v = 0; v < values && i + 1 < all.size(); ++v)
            ours.push_back(all[++i]);
    }
    LaunchParse early = parseLaunchOptions(ours);
    if (early.options.help && early.error.empty()) {
        std::fputs(launchUsage().c_str(), stdout);
        return 0;
    }
    if (!early.error.empty())
        return usageError(early.error);
    if (early.options.version) {
        std::printf("%s\n", velaVersionLine());
        return 0;
    }
    // Over ssh, with no display, is where an administrator sets the password.
    if (early.options.setAdminPassword) {
        if (!prepareDrive(early.options))
            return kExitFailure;
        return setAdminPassword(stdin);
    }
    if (early.options.user) {
        if (!prepareDrive(early.options))
            return kExitFailure;
        return runUserCommand(*early.options.user, stdin);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vela"));
    QApplication::setWindowIcon(applicationIcon());

    LaunchParse parse = parseLaunchOptions(argumentsOf(argc, argv));
    if (!parse.error.empty())
        return usageError(parse.error);
    const LaunchOptions& options = parse.options;

    if (!prepareDrive(options))
        return kExitFailure;
    // Before the main window creates C:\DR_DATA: only a start that finds no
    // data folder writes the default administrator credential.
    if (const platform::Status created = AdminCredential::createAtFirstStart(); !created.ok())
        std::fprintf(stderr, "login: %s\n", created.message().c_str());

    std::unique_ptr<VirtualDetectorChild> virtualDetector;
    if (options.virtualDetector) {
        virtualDetector = std::make_unique<VirtualDetectorChild>();
        if (const platform::Status started =
                virtualDetector->start(QApplication::applicationDirPath() + "/virtual-detector");
            !started.ok()) {
            std::fprintf(stderr, "vela: --virtual-detector: %s\n", started.message().c_str());
            return kExitFailure;
        }
        CVelaApp::setProposedDetector(
            {QStringLiteral("127.0.0.1"), QString::number(virtualDetector->port())});
    } else if (options.detectorAddress) {
        CVelaApp::setProposedDetector(
            {QString::fromStdString(*options.detectorAddress),
             options.detectorPort ? QString::number(*options.detectorPort) : QString()});
    }

    ZelvarModule module;
    CVelaApp::InitInstance(module, [&virtualDetector](CVelaDlg& mainWindow) {
        if (virtualDetector)
            attachVirtualDetector(mainWindow, *virtualDetector);
    });
    return 0;
}
