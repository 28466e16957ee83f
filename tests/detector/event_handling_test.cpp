// The detector events as the module reports them, against the recording
// module: what each event changes on the window and its pages, what it
// ignores, and how an event from a module thread is carried to the GUI thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "detector/gui_thread_call.h"
#include "registers/setting_ids.h"
#include "tests/detector/link_test_support.h"
#include "tests/support/main_window_fixture.h"

namespace {

using namespace setting_ids;

constexpr int kButtonsEnabledOnConnect[] = {1005, 1004, 1006, 1074, 1007, 1008};
constexpr int kIdProgress = 1008; // Acquisition page

bool allBytesAre(const uint8_t* buffer, uint8_t value)
{
    return std::all_of(buffer, buffer + ZELVAR_IMAGE_BUFFER_BYTES,
                       [value](uint8_t b) { return b == value; });
}

class EventHandling : public ::testing::Test {
protected:
    ShortInitialWait m_shortWait;
    MainWindowFixture f{connectingTo(0)};
    CVelaDlg& w = f.window();
};

TEST_F(EventHandling, CodesOutsideTheTableChangeNothing)
{
    std::memset(w.m_pRecvBuffer, 0x5A, ZELVAR_IMAGE_BUFFER_BYTES);
    w.m_Acquisition.SetProgressPos(kIdProgress, 40);
    const QStringList log = f.logTexts();
    const int32_t mode = w.m_nAcqMode;
    f.module().clearCalls();
    uint32_t payload[16];
    std::memset(payload, 0xFF, sizeof payload);

    for (uint32_t code : {2u, 5u, 6u, 7u, 8u, 9u, 10u, 12u, 13u, 255u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(f.module().deliver(0, code, payload), 0);
        EXPECT_EQ(f.module().deliver(0, code, nullptr), 0);
    }
    EXPECT_EQ(f.module().deliverFromModuleThread(0, 7, payload), 0);

    EXPECT_EQ(f.logTexts(), log);
    EXPECT_TRUE(f.module().calls().empty());
    EXPECT_TRUE(f.boxes().shown().empty());
    EXPECT_EQ(w.m_nUnitID, 0);
    EXPECT_EQ(w.m_nAcqMode, mode);
    EXPECT_EQ(w.m_Acquisition.GetProgressPos(kIdProgress), 40);
    EXPECT_TRUE(allBytesAre(w.m_pRecvBuffer, 0x5A));
}

TEST_F(EventHandling, ConnectWithResultZeroIsSuccessAndHandsOverTheClearedBuffer)
{
    for (int id : kButtonsEnabledOnConnect)
        w.EnableItem(id, false);
    std::memset(w.m_pRecvBuffer, 0xAB, ZELVAR_IMAGE_BUFFER_BYTES);
    f.module().clearCalls();

    ConnectReport report{0};
    EXPECT_EQ(f.module().deliver(4, EV_CONNECT, &report), 0);

    EXPECT_EQ(f.logTexts().front(), "Connect Success");
    for (int id : kButtonsEnabledOnConnect)
        EXPECT_TRUE(w.IsItemEnabled(id)) << id;
    EXPECT_TRUE(allBytesAre(w.m_pRecvBuffer, 0));
    const auto handed = f.module().callsNamed("ZELVAR_SetImageBuffer");
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].numbers.front(), 4);
    EXPECT_EQ(handed[0].pointer, w.m_pRecvBuffer);
    EXPECT_EQ(w.m_nUnitID, 0); // set by Connect, not by the event
}

TEST_F(EventHandling, ConnectFailureLogsAndReadiesTheFrameForANewAttempt)
{
    w.m_Setting.EnableItem(kIdSetNetwork, true);
    f.module().clearCalls();
    ConnectReport report{-7};
    f.module().deliver(0, EV_CONNECT, &report);
    EXPECT_EQ(f.logTexts().front(), "Connect Fail");
    for (int id : {kIdIpAddress, kIdPort, kIdConnect})
        EXPECT_TRUE(w.m_Setting.IsItemEnabled(id)) << id;
    for (int id : {kIdDisconnect, kIdReset, kIdSetNetwork})
        EXPECT_FALSE(w.m_Setting.IsItemEnabled(id)) << id;
    EXPECT_TRUE(f.module().calls().empty());
}

TEST_F(EventHandling, DisconnectOfAnotherUnitStillEndsTheConsolesLink)
{
    std::memset(w.m_pRecvBuffer, 0x33, ZELVAR_IMAGE_BUFFER_BYTES);
    w.m_Acquisition.SetProgressPos(kIdProgress, 60);
    f.module().deliver(7, EV_DISCONNECT, nullptr);
    EXPECT_EQ(f.logTexts().front(), "Disconnect Unit ID : 7");
    EXPECT_EQ(w.m_nUnitID, -1);
    EXPECT_TRUE(allBytesAre(w.m_pRecvBuffer, 0));
    EXPECT_EQ(w.m_Acquisition.GetProgressPos(kIdProgress), 0);
    for (int id : {kIdIpAddress, kIdPort, kIdConnect})
        EXPECT_TRUE(w.m_Setting.IsItemEnabled(id)) << id;
}

TEST_F(EventHandling, AllZeroReadBackShowsZeroSevenTimesAndKeepsTheDefaultWords)
{
    ConfigReport report{};
    EXPECT_EQ(f.module().deliver(0, EV_CONFIG, &report), 0);

    EXPECT_EQ(f.logTexts().front(), "Read Status");
    ASSERT_EQ(f.boxes().shown().size(), 1u);
    EXPECT_EQ(f.boxes().shown()[0].title, "Zelvar Master");
    EXPECT_EQ(f.boxes().shown()[0].text,
              "Recv Status\n"
              "======================================================\n"
              "GATEMODE : 0x0\nGateTimeVal : 0x0\nGateTime : 0x0\nReadyTime : 0x0\n"
              "ELTime : 0x0\nChargeTime : 0x0\nReadyCommand : 0x0\n");
    EXPECT_EQ(w.GateMode, 0x50000067u);
    EXPECT_EQ(w.GateTimingValue, 0x00A0001Eu);
    EXPECT_EQ(w.GateTiming, 0x09C40001u);
    EXPECT_EQ(w.ReadyTiming, 0x0FA000C8u);
    EXPECT_EQ(w.ELTiming, 0x800A03E8u);
    EXPECT_EQ(w.ChargeTiming, 0x0004073Cu);
    EXPECT_EQ(w.IRCustom, 0x03E80000u);
    EXPECT_EQ(w.ReadyCommand, 0x80000000u);
}

TEST_F(EventHandling, ReadBackIsDecodedOntoBothPagesInOrder)
{
    GateModeRecord gateMode{};
    gateMode.operationMode = 2;
    gateMode.feedbackCap = 5;
    GateTimingRecord gateTiming{1234, 7, 9};
    IRCustomRecord irCustom{0, 4321};
    ReadyCommandRecord ready{0, 1, 1, 1, 0, 0};
    ConfigReport report{};
    report.GateMode = ZELVAR_ChangeToGateMode(&gateMode, kEncodeWord);
    report.GateTimingValue = w.GateTimingValue;
    report.GateTiming = ZELVAR_ChangeToGateTiming(&gateTiming, kEncodeWord);
    report.ReadyTiming = w.ReadyTiming;
    report.ELTiming = w.ELTiming;
    report.ChargeTiming = w.ChargeTiming;
    report.ReadyCommand = ZELVAR_ChangeToReadyCommand(&ready, kEncodeWord);
    report.IRCustom = ZELVAR_ChangeToIRCustom(&irCustom, kEncodeWord);
    report.Option = 18; // F1 and F4
    f.module().clearCalls();

    f.module().deliver(0, EV_CONFIG, &report);

    std::vector<std::string> codecs;
    for (const std::string& name : f.module().callNames())
        if (name.rfind("ZELVAR_ChangeTo", 0) == 0)
            codecs.push_back(name);
    EXPECT_EQ(codecs,
              (std::vector<std::string>{"ZELVAR_ChangeToGateMode", "ZELVAR_ChangeToGateTimingValue",
                                        "ZELVAR_ChangeToGateTiming", "ZELVAR_ChangeToReadyTiming",
                                        "ZELVAR_ChangeToELTiming", "ZELVAR_ChangeToChargeTiming",
                                        "ZELVAR_ChangeToReadyCommand", "ZELVAR_ChangeToIRCustom"}));
    CSetting& s = w.m_Setting;
    EXPECT_EQ(s.GetCurSel(kIdOperationMode), 2);
    EXPECT_EQ(s.GetCurSel(kIdFeedbackCap), 5);
    EXPECT_EQ(s.GetDlgItemText(kIdExposePeriod), "1234");
    EXPECT_EQ(s.GetDlgItemText(kIdSh1), "7");
    EXPECT_EQ(s.GetDlgItemText(kIdDetectorReadyTime), "4321");
    CAcquisition& a = w.m_Acquisition;
    EXPECT_TRUE(a.IsChecked(1080));  // F1
    EXPECT_TRUE(a.IsChecked(1077));  // F4
    EXPECT_FALSE(a.IsChecked(1081)); // F0
    EXPECT_EQ(a.GetCurSel(1005), 1); // imageMode "Pattern"
    EXPECT_EQ(a.GetCurSel(1082), 1); // ACT "ON"
    ASSERT_EQ(f.boxes().shown().size(), 1u);
    EXPECT_TRUE(f.boxes().shown()[0].text.contains(
        QString::asprintf("GATEMODE : 0x%X\n", report.GateMode)));
    EXPECT_TRUE(f.boxes().shown()[0].text.endsWith(
        QString::asprintf("ReadyCommand : 0x%X\n", report.ReadyCommand)));
}

TEST_F(EventHandling, GateModeIsShownWithoutDecodingOrLog)
{
    const QStringList log = f.logTexts();
    f.module().clearCalls();
    GateModeRecord record{};
    record.operationMode = 1;
    record.feedbackCap = 3;
    EXPECT_EQ(f.module().deliver(0, EV_GATEMODE, &record), 0);
    EXPECT_EQ(w.m_Setting.GetCurSel(kIdOperationMode), 1);
    EXPECT_EQ(w.m_Setting.GetCurSel(kIdFeedbackCap), 3);
    EXPECT_EQ(f.logTexts(), log);
    EXPECT_TRUE(f.module().calls().empty());
}

TEST_F(EventHandling, EventFromAModuleThreadIsHandledOnTheGuiThread)
{
    bool boxOnGuiThread = false;
    f.boxes().onShow = [&](const ScriptedMessageBoxService::Shown&) {
        boxOnGuiThread = QThread::currentThread() == qApp->thread();
    };
    ConfigReport report{};
    EXPECT_EQ(f.module().deliverFromModuleThread(0, EV_CONFIG, &report), 0);
    EXPECT_EQ(f.boxes().shown().size(), 1u);
    EXPECT_TRUE(boxOnGuiThread);

    f.module().deliverFromModuleThread(3, EV_DISCONNECT, nullptr);
    EXPECT_EQ(w.m_nUnitID, -1);
    EXPECT_EQ(f.logTexts().front(), "Disconnect Unit ID : 3");
}

TEST_F(EventHandling, WhileTheWindowClosesEventsAreAnsweredWithoutHandling)
{
    const QStringList log = f.logTexts();
    w.m_bClosing = true;
    ConnectReport report{-1};
    EXPECT_EQ(f.module().deliverFromModuleThread(0, EV_CONNECT, &report), 0);
    EXPECT_EQ(f.module().deliver(0, EV_DISCONNECT, nullptr), 0);
    EXPECT_EQ(f.logTexts(), log);
    EXPECT_EQ(w.m_nUnitID, 0);
    w.m_bClosing = false;
}

// The carrier itself, with work whose result and thread can be seen.
class GuiThreadCall : public ::testing::Test {
protected:
    QObject m_context;
    std::atomic<bool> m_closing{false};
};

TEST_F(GuiThreadCall, ResultOfWorkOnTheGuiThreadReturnsToTheCaller)
{
    std::atomic<int32_t> result{0};
    std::atomic<bool> ranOnGui{false};
    std::atomic<bool> finished{false};
    std::thread module([&] {
        result = callOnGuiThread(&m_context, m_closing, [&] {
            ranOnGui = QThread::currentThread() == m_context.thread();
            return 42;
        });
        finished = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return finished.load(); }));
    module.join();
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(ranOnGui);
    // On the GUI thread itself the work runs at once.
    EXPECT_EQ(callOnGuiThread(&m_context, m_closing, [] { return 7; }), 7);
}

TEST_F(GuiThreadCall, ClosingReleasesTheWaitingThreadAndTheWorkNeverRuns)
{
    std::atomic<bool> ran{false};
    std::atomic<bool> finished{false};
    int32_t result = -1;
    std::thread module([&] {
        result = callOnGuiThread(&m_context, m_closing, [&] {
            ran = true;
            return 5;
        });
        finished = true;
    });
    // The GUI thread is busy elsewhere; the window starts closing.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(finished);
    m_closing = true;
    module.join();
    EXPECT_EQ(result, 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST_F(GuiThreadCall, WorkReachingTheGuiThreadWhileClosingDoesNotRun)
{
    std::atomic<bool> ran{false};
    std::atomic<bool> finished{false};
    std::thread module([&] {
        callOnGuiThread(&m_context, m_closing, [&] {
            ran = true;
            return 5;
        });
        finished = true;
    });
    // Wait until the work is queued, then close and serve the queue at once,
    // as the window's shutdown does.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    m_closing = true;
    QCoreApplication::sendPostedEvents();
    module.join();
    EXPECT_FALSE(ran);
}

} // namespace
