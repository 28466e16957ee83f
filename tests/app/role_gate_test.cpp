// The guarded commands ask the role table for the operator logged in: a
// radiographer gets a box naming the roles that may instead of a calibration
// capture, a BPM Generate or a register write, the service role none of the
// exports; nothing reaches the detector or a file. The administrator, and
// the ordinary view with nobody logged in, work as before.
#include <gtest/gtest.h>

#include <functional>

#include "archive_console/frame_export.h"
#include "resources/calibration_ids.h"
#include "resources/main_window_ids.h"
#include "tests/support/main_window_fixture.h"
#include "viewer/viewer_window.h"

namespace {

struct Command {
    const char* name;
    Permission permission;
    std::function<void(MainWindowFixture&)> press;
};

const Command kCommands[] = {
    {"Get Bright", Permission::CalibrationCapture,
     [](MainWindowFixture& f) {
         f.window().calibrationPage().SendCommand(calibration_ids::kIdGetBright);
     }},
    {"Get Dark", Permission::CalibrationCapture,
     [](MainWindowFixture& f) {
         f.window().calibrationPage().SendCommand(calibration_ids::kIdGetDark);
     }},
    {"BPM Generate", Permission::BpmGeneration,
     [](MainWindowFixture& f) {
         f.window().calibrationPage().SendCommand(calibration_ids::kIdBpmGenerate);
     }},
    {"Write Register", Permission::RegisterWrites,
     [](MainWindowFixture& f) { f.window().SendCommand(main_window_ids::kIdWriteRegister); }},
    {"Export", Permission::Export,
     [](MainWindowFixture& f) {
         f.window().OnImageViewer();
         f.window().exportConsole().frameExport().OnExport(ExportFormat::Tiff,
                                                           *f.window().imageViewer());
     }},
};

// A detector connected at start-up, so that each command would reach it.
MainWindowFixture::Options connected()
{
    MainWindowFixture::Options options;
    options.connectResult = 0;
    return options;
}

TEST(RoleGate, EachGuardedCommandRefusesARoleWithoutTheRightAndSaysWhoMay)
{
    const struct {
        OperatorRole role;
        const char* refusedGetBright; // the box for Get Bright, or nothing
        const char* refusedExport;
    } cases[] = {
        {OperatorRole::Radiographer,
         "Get Bright is not allowed for the radiographer role: log in with an administrator or "
         "service account.",
         nullptr},
        {OperatorRole::Service, nullptr,
         "Export is not allowed for the service role: log in with a radiographer or "
         "administrator account."},
        {OperatorRole::Administrator, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(roleName(c.role)));
        MainWindowFixture f(connected());
        f.window().operatorSession().logIn({QStringLiteral("someone"), c.role});
        for (const Command& command : kCommands) {
            SCOPED_TRACE(command.name);
            f.boxes().clear();
            f.module().clearCalls();
            // The refusal is the only box: with no file dialog answer an
            // allowed export asks and stops there.
            command.press(f);
            const bool refused = !roleAllows(c.role, command.permission);
            const QString refusal = QString::fromLatin1(command.name)
                + QStringLiteral(" is not allowed for the ") + QString::fromLatin1(roleName(c.role))
                + QStringLiteral(" role");
            const bool told =
                !f.boxes().texts().isEmpty() && f.boxes().texts().front().startsWith(refusal);
            EXPECT_EQ(told, refused) << f.boxes().texts().join("|").toStdString();
            if (refused) {
                EXPECT_EQ(f.boxes().texts().size(), 1);
                EXPECT_TRUE(f.module().calls().empty()) << f.module().callNames().size();
                EXPECT_TRUE(f.logTexts().front().startsWith(refusal));
            }
        }
        f.boxes().clear();
        kCommands[0].press(f);
        EXPECT_EQ(f.boxes().texts().join(""), QString::fromLatin1(c.refusedGetBright));
        f.boxes().clear();
        kCommands[4].press(f);
        EXPECT_EQ(f.boxes().texts().isEmpty() ? QString() : f.boxes().texts().front(),
                  QString::fromLatin1(c.refusedExport));
    }
}

TEST(RoleGate, NobodyLoggedInKeepsTheOrdinaryViewsCommands)
{
    MainWindowFixture f(connected());
    f.module().clearCalls();
    f.window().calibrationPage().SendCommand(calibration_ids::kIdGetBright);
    f.window().SendCommand(main_window_ids::kIdWriteRegister);
    // Get Bright: its registers and the ready command; Write Register: the reset first.
    EXPECT_GE(f.module().callsNamed("ZELVAR_SetConfig").size(), 1u);
    EXPECT_EQ(f.module().callsNamed("ZELVAR_SetReadyCommand").size(), 1u);
    EXPECT_EQ(f.module().callsNamed("ZELVAR_ResetVision").size(), 1u);
    for (const QString& text : f.boxes().texts())
        EXPECT_FALSE(text.contains("is not allowed")) << text.toStdString();
}

} // namespace
