// Connect, Disconnect, Reset and Initial on the Setting page, against the
// recording module: the state table of the Network Setting frame row by row,
// and the exact calls the detector is sent.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>

#include "detector/connection_control.h"
#include "resources/acquisition_ids.h"
#include "resources/setting_ids.h"
#include "tests/detector/link_test_support.h"
#include "tests/support/main_window_fixture.h"

namespace {

using namespace setting_ids;

// The Network Setting frame as the operator sees it. Address and port always
// move together, as do Disconnect and Reset.
struct FrameState {
    // The link's m_nUnitID as read at that moment: the start-up Connect's result when it failed
    // (-3 stays -3), the unit id once connected, and -1 after an EV_DISCONNECT.
    int32_t unitId;
    bool addressAndPort;
    bool connect;
    bool disconnectAndReset;
    bool initial;
    // The defaulted comparison lets EXPECT_EQ compare all five fields at once.
    bool operator==(const FrameState&) const = default;
};

// gtest picks up this PrintTo, so a failed EXPECT_EQ on FrameState shows the five fields by name
// instead of raw bytes.
void PrintTo(const FrameState& s, std::ostream* out)
{
    *out << "{unit " << s.unitId << ", address/port " << s.addressAndPort << ", Connect "
         << s.connect << ", Disconnect/Reset " << s.disconnectAndReset << ", Initial " << s.initial
         << "}";
}

// The two EXPECT_EQ checks make the pairing a tested rule: if address and port, or Disconnect and
// Reset, ever differ, the test fails even when the returned state matches a row.
FrameState frameState(MainWindowFixture& f)
{
    CSetting& page = f.window().settingPage();
    EXPECT_EQ(page.IsItemEnabled(kIdIpAddress), page.IsItemEnabled(kIdPort));
    EXPECT_EQ(page.IsItemEnabled(kIdDisconnect), page.IsItemEnabled(kIdReset));
    return {f.window().link().m_nUnitID, page.IsItemEnabled(kIdIpAddress),
            page.IsItemEnabled(kIdConnect), page.IsItemEnabled(kIdDisconnect),
            page.IsItemEnabled(kIdInitial)};
}

void click(MainWindowFixture& f, int id)
{
    f.window().settingPage().SendCommand(id);
}

// An EV_DISCONNECT for the unit with no payload, as the module would raise it when the link
// closes.
void deliverDisconnect(MainWindowFixture& f, int32_t unitId)
{
    f.module().deliver(unitId, EV_DISCONNECT, nullptr);
}

class ConnectionControl : public ::testing::Test {
protected:
    // Held for every test of this fixture. Only InitialSetsOptionF6AndInitModeAndWaits sets the
    // default wait back with connection::setInitialWait.
    ShortInitialWait m_shortWait;
};

// Each row starts a console whose start-up Connect gets `connectResult`
// (followed by the start-up Initial), then does what the row says.
TEST_F(ConnectionControl, NetworkSettingFrameFollowsTheStateTable)
{
    // An empty drive means the row checks the state the start-up alone leaves.
    struct Row {
        const char* name;
        int32_t connectResult;
        std::function<void(MainWindowFixture&)> drive;
        FrameState expected;
    };
    // Each row's unit id in the expected state follows from its connectResult and its drive, e.g.
    // -3 stays -3 because a failed Connect stores its result.
    const Row rows[] = {
        // Initial keeps the state the page was created with: enabled.
        {"connect failed", -3, {}, {-3, true, true, true, true}},
        {"after initial (start-up)", 0, {}, {0, false, false, true, false}},
        {"connected (again, before Initial)",
         0,
         [](MainWindowFixture& f) {
             // Disconnect, then the event that sets the unit to -1, then a Connect that the module
             // answers with 2. Initial is enabled again because no Initial has run since this
             // Connect.
             click(f, kIdDisconnect);
             deliverDisconnect(f, 0);
             f.module().setConnectResult(2);
             click(f, kIdConnect);
         },
         {2, false, false, true, true}},
        {"disconnect pressed, event not yet in",
         0,
         [](MainWindowFixture& f) { click(f, kIdDisconnect); },
         {0, false, true, false, false}},
        // The unit id stays; Initial keeps its state (disabled after the start-up Initial).
        {"EV_CONNECT reports failure",
         0,
         [](MainWindowFixture& f) {
             // The EV_CONNECT payload carries -1, a failure, for unit 0, which is already
             // connected.
             ConnectReport failed{-1};
             f.module().deliver(0, EV_CONNECT, &failed);
         },
         {0, true, true, false, false}},
        {"EV_DISCONNECT after Disconnect",
         0,
         [](MainWindowFixture& f) {
             click(f, kIdDisconnect);
             deliverDisconnect(f, 0);
         },
         {-1, true, true, false, false}},
        // Disconnect and Reset keep their state (enabled), Initial too (disabled).
        {"EV_DISCONNECT without Disconnect",
         0,
         [](MainWindowFixture& f) { deliverDisconnect(f, 0); },
         {-1, true, true, true, false}},
    };
    // A fresh fixture per row, so no row inherits the previous one's link or button state.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MainWindowFixture f(connectingTo(row.connectResult));
        // Calling an empty std::function would throw std::bad_function_call, hence the check.
        if (row.drive)
            row.drive(f);
        EXPECT_EQ(frameState(f), row.expected);
    }
}

TEST_F(ConnectionControl, StartUpConnectsToTheProposedDetectorAndInitialises)
{
    MainWindowFixture f(connectingTo(0));
    const auto connects = f.module().callsNamed("ZELVAR_Connect");
    ASSERT_EQ(connects.size(), 1u);
    // With no text typed, the start-up Connect uses the address and port the Setting page
    // proposes.
    EXPECT_EQ(connects[0].text, "ZELVAR_Connect(192.168.3.121, 7000, zelvar, 8529, 0)");

    const auto configs = f.module().callsNamed("ZELVAR_SetConfig");
    ASSERT_EQ(configs.size(), 1u);
    // Unit 0, the seven words the Setting page shows (after Load Value), then
    // the options with F6 set.
    const RegisterWords words = f.window().settingPage().ReadRegisterWords();
    // The last word is the option set: 0x40 is F6 alone, as 0x41 in the Initial test is F0 and F6.
    EXPECT_EQ(configs[0].numbers,
              (std::vector<int64_t>{0, words.GateMode, words.GateTimingValue, words.GateTiming,
                                    words.ReadyTiming, words.ELTiming, words.ChargeTiming,
                                    words.IRCustom, 0x40}));
    // ledLower 1, ledUpper 0, imageMode "Normal", ACT and HSM "OFF", readyToStart 1.
    const auto ready = f.module().callsNamed("ZELVAR_SetReadyCommand");
    ASSERT_EQ(ready.size(), 1u);
    // Unit 0 followed by the six ready-command values, with "Normal" and "OFF" sent as 0.
    EXPECT_EQ(ready[0].numbers, (std::vector<int64_t>{0, 1, 0, 0, 0, 0, 1}));

    const std::vector<std::string> names = f.module().callNames();
    // names.end() - 3 is valid because the three ASSERT_EQ checks above proved at least three
    // calls.
    const std::vector<std::string> tail(names.end() - 3, names.end());
    EXPECT_EQ(
        tail,
        (std::vector<std::string>{"ZELVAR_Connect", "ZELVAR_SetConfig", "ZELVAR_SetReadyCommand"}));
    EXPECT_EQ(lastInOrder(f.logTexts(), 3),
              (QStringList{"Connect Unit ID : 0", "Detector Init Start",
                           "Initialize Memory Scanning..."}));
    // The start-up Initial leaves the link in ACQ_INIT.
    EXPECT_EQ(f.window().link().m_nAcqMode, ACQ_INIT);
}

TEST_F(ConnectionControl, PortIsTheLeadingIntegerOfItsText)
{
    // The port is the leading integer of its text: "abc" gives 0, "  -12x" skips the spaces and
    // gives -12, and "7001 " gives 7001.
    const struct {
        const char* text;
        const char* expectedCall;
    } cases[] = {
        {"abc", "ZELVAR_Connect(10.1.2.3, 0, zelvar, 8529, 0)"},
        {"  -12x", "ZELVAR_Connect(10.1.2.3, -12, zelvar, 8529, 0)"},
        {"7001 ", "ZELVAR_Connect(10.1.2.3, 7001, zelvar, 8529, 0)"},
    };
    // Every Connect fails, so the unit stays unconnected and Connect stays enabled for each case.
    MainWindowFixture f(connectingTo(-1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Cleared per case, so only this case's Connect is counted.
        f.module().clearCalls();
        f.window().settingPage().SetDlgItemText(kIdIpAddress, "10.1.2.3");
        f.window().settingPage().SetDlgItemText(kIdPort, c.text);
        click(f, kIdConnect);
        const auto connects = f.module().callsNamed("ZELVAR_Connect");
        ASSERT_EQ(connects.size(), 1u);
        EXPECT_EQ(connects[0].text, c.expectedCall);
        EXPECT_EQ(f.logTexts().front(), "Connect Fail");
    }
}

// Disconnect has disabled the address and port, yet Connect still reads their texts: the start-up
// address and port, not new input.
TEST_F(ConnectionControl, ConnectAgainBeforeTheDisconnectEventUsesTheDisabledControlsTexts)
{
    MainWindowFixture f(connectingTo(0));
    click(f, kIdDisconnect);
    f.module().clearCalls();
    // A result other than the start-up's 0 shows the log line comes from this Connect.
    f.module().setConnectResult(1);
    click(f, kIdConnect);
    const auto connects = f.module().callsNamed("ZELVAR_Connect");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].text, "ZELVAR_Connect(192.168.3.121, 7000, zelvar, 8529, 0)");
    EXPECT_EQ(f.logTexts().front(), "Connect Unit ID : 1");
}

TEST_F(ConnectionControl, DisconnectClosesTheUnitAndSelectsAutoMode)
{
    MainWindowFixture f(connectingTo(0));
    // Disconnect must move the mode back to index 0 from any other choice.
    f.window().settingPage().SetCurSel(kIdOperationMode, 2); // "Manual Mode"
    f.module().clearCalls();
    click(f, kIdDisconnect);
    EXPECT_EQ(f.module().callNames(), (std::vector<std::string>{"ZELVAR_Disconnect"}));
    EXPECT_EQ(f.module().callsNamed("ZELVAR_Disconnect")[0].numbers, (std::vector<int64_t>{0}));
    EXPECT_EQ(f.window().settingPage().GetCurSel(kIdOperationMode), 0);
    EXPECT_EQ(f.window().settingPage().GetItemString(kIdOperationMode, 0), "Auto Mode");

    // The link closed as asked: no hint. Lost later, without Disconnect: one.
    f.module().deliver(0, EV_DISCONNECT, nullptr);
    // The Disconnect line alone is logged here, with no link-lost hint.
    EXPECT_EQ(f.logTexts().front(), "Disconnect Unit ID : 0");
    click(f, kIdConnect);
    // No Disconnect was pressed before this event, so the link-lost line is logged too.
    f.module().deliver(0, EV_DISCONNECT, nullptr);
    EXPECT_EQ(f.logTexts().mid(0, 2),
              (QStringList{connection::kLinkLostLogLine, "Disconnect Unit ID : 0"}));
    // Exactly one link-lost line: the event that followed the pressed Disconnect added none.
    EXPECT_EQ(f.logTexts().filter(connection::kLinkLostLogLine).size(), 1);
}

TEST_F(ConnectionControl, ResetWhileConnectedResetsTheUnit)
{
    // The module answers Connect with 5, so Reset must pass the stored unit id, not 0.
    MainWindowFixture f(connectingTo(5));
    f.module().clearCalls();
    click(f, kIdReset);
    const auto resets = f.module().callsNamed("ZELVAR_ResetVision");
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].numbers, (std::vector<int64_t>{5}));
    EXPECT_EQ(f.logTexts().front(), "Unit Reset");
}

// After a failed start-up connect every button of the frame is enabled, but
// none of them reaches the module; Disconnect still disables its three buttons.
TEST_F(ConnectionControl, WithoutAConnectionResetInitialAndDisconnectSendNothing)
{
    MainWindowFixture f(connectingTo(-1));
    // Counted before the clicks, to show they add no log line.
    const int logLines = f.logTexts().size();
    f.module().clearCalls();
    for (int id : {kIdReset, kIdInitial, kIdDisconnect})
        click(f, id);
    EXPECT_TRUE(f.module().callNames().empty());
    EXPECT_EQ(f.logTexts().size(), logLines);
    // Disconnect disables Disconnect, Reset and Initial even though it sends nothing.
    EXPECT_EQ(frameState(f), (FrameState{-1, true, true, false, false}));
    // Initial did nothing here, so the acquisition mode never became ACQ_INIT.
    EXPECT_NE(f.window().link().m_nAcqMode, ACQ_INIT);
}

// The one test that takes Initial's real wait.
TEST_F(ConnectionControl, InitialSetsOptionF6AndInitModeAndWaits)
{
    MainWindowFixture f(connectingTo(-1));
    f.module().setConnectResult(0);
    click(f, kIdConnect);
    // Set away from ACQ_INIT, so the check at the end proves that this Initial set it.
    f.window().link().m_nAcqMode = ACQ_NORMAL;
    // F6 is cleared and F0 set, so the sent 0x41 shows that Initial sets F6 and keeps the other
    // options.
    f.window().acquisitionPage().SetCheck(acquisition_ids::kIdOptionF6, false);
    f.window().acquisitionPage().SetCheck(acquisition_ids::kIdOptionF0, true);
    f.module().clearCalls();

    // Only this test takes the real wait. The click blocks for it, so the elapsed time measures
    // it.
    connection::setInitialWait(connection::kDefaultInitialWait);
    const auto started = std::chrono::steady_clock::now();
    click(f, kIdInitial);
    const auto waited = std::chrono::steady_clock::now() - started;

    EXPECT_GE(waited, std::chrono::milliseconds(500));
    const auto configs = f.module().callsNamed("ZELVAR_SetConfig");
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0].numbers.back(), 0x41); // F0 and F6
    EXPECT_TRUE(f.window().acquisitionPage().IsChecked(acquisition_ids::kIdOptionF6));
    EXPECT_EQ(f.window().link().m_nAcqMode, ACQ_INIT);
    // Exactly these two calls in this order: Initial sends no Connect.
    EXPECT_EQ(f.module().callNames(),
              (std::vector<std::string>{"ZELVAR_SetConfig", "ZELVAR_SetReadyCommand"}));
    // Initial disables itself once it has run.
    EXPECT_FALSE(f.window().settingPage().IsItemEnabled(kIdInitial));
}

} // namespace
