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
#include <vector>

#include "core/frame_geometry.h"
#include "detector/connection_control.h"
#include "detector/gui_thread_call.h"
#include "resources/acquisition_ids.h"
#include "resources/main_window_ids.h"
#include "resources/setting_ids.h"
#include "tests/detector/link_test_support.h"
#include "tests/support/main_window_fixture.h"

namespace {

using namespace setting_ids;
using acquisition_ids::kIdProgress;

// The six main-window buttons a successful connect event must enable; the connect test disables
// them first so that the enabling shows.
constexpr int kButtonsEnabledOnConnect[] = {
    main_window_ids::kIdWriteRegister, main_window_ids::kIdReadRegister,
    main_window_ids::kIdDefault,       main_window_ids::kIdAdmin,
    main_window_ids::kIdSaveValue,     main_window_ids::kIdLoadValue};

// True when each of the frame::kBufferBytes bytes at buffer equals value; the tests use it to see
// that a fill pattern survived an event or that a buffer was cleared to 0.
bool allBytesAre(const uint8_t* buffer, uint8_t value)
{
    return std::all_of(buffer, buffer + frame::kBufferBytes,
                       [value](uint8_t b) { return b == value; });
}

// Members are built in declaration order, so m_shortWait exists before the fixture connects, and w
// refers into f; each test starts with the window connected as unit 0.
class EventHandling : public ::testing::Test {
protected:
    ShortInitialWait m_shortWait;
    MainWindowFixture f{connectingTo(0)};
    CVelaDlg& w = f.window();
};

// Each code here is one the window does not handle. Each is delivered with an all-0xFF payload and
// with null, and one is also sent from a module thread; afterwards every state snapshotted below
// must be unchanged.
TEST_F(EventHandling, CodesOutsideTheTableChangeNothing)
{
    // The receive buffer, progress bar and acquisition mode are given non-default values first, so
    // that a stray clear or reset would show.
    std::memset(w.link().receiveBuffer(), 0x5A, frame::kBufferBytes);
    w.acquisitionPage().SetProgressPos(kIdProgress, 40);
    const QStringList log = f.logTexts();
    const int32_t mode = w.link().m_nAcqMode;
    f.module().clearCalls();
    uint32_t payload[16];
    std::memset(payload, 0xFF, sizeof payload);

    // Small codes next to the handled ones, plus 255, the high bit alone and all ones, so both
    // ends of the unsigned range are covered.
    for (uint32_t code : {2u, 5u, 6u, 7u, 8u, 9u, 10u, 12u, 13u, 255u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(code);
        // An unhandled code is still answered with 0 to the module, whatever the payload.
        EXPECT_EQ(f.module().deliver(0, code, payload), 0);
        EXPECT_EQ(f.module().deliver(0, code, nullptr), 0);
    }
    // The cross-thread route must ignore an unknown code in the same way.
    EXPECT_EQ(f.module().deliverFromModuleThread(0, 7, payload), 0);

    EXPECT_EQ(f.logTexts(), log);
    EXPECT_TRUE(f.module().calls().empty());
    EXPECT_TRUE(f.boxes().shown().empty());
    EXPECT_EQ(w.link().m_nUnitID, 0);
    EXPECT_EQ(w.link().m_nAcqMode, mode);
    EXPECT_EQ(w.acquisitionPage().GetProgressPos(kIdProgress), 40);
    EXPECT_TRUE(allBytesAre(w.link().receiveBuffer(), 0x5A));
}

TEST_F(EventHandling, ConnectWithResultZeroIsSuccessAndHandsOverTheClearedBuffer)
{
    for (int id : kButtonsEnabledOnConnect)
        w.EnableItem(id, false);
    std::memset(w.link().receiveBuffer(), 0xAB, frame::kBufferBytes);
    f.module().clearCalls();

    // A result of 0 in the connect report counts as success; any other value is a failure.
    ConnectReport report{0};
    // The event names unit 4 while the window is connected as unit 0, to tell apart where the
    // handler takes the unit number from.
    EXPECT_EQ(f.module().deliver(4, EV_CONNECT, &report), 0);

    EXPECT_EQ(f.logTexts().front(), "Connect Success");
    for (int id : kButtonsEnabledOnConnect)
        EXPECT_TRUE(w.IsItemEnabled(id)) << id;
    // The 0xAB fill must be zeroed before the buffer is handed to the module.
    EXPECT_TRUE(allBytesAre(w.link().receiveBuffer(), 0));
    const auto handed = f.module().callsNamed("ZELVAR_SetImageBuffer");
    ASSERT_EQ(handed.size(), 1u);
    // The image-buffer call gets the event's unit, 4, and the window's own receive buffer.
    EXPECT_EQ(handed[0].numbers.front(), 4);
    EXPECT_EQ(handed[0].pointer, w.link().receiveBuffer());
    EXPECT_EQ(w.link().m_nUnitID, 0); // set by Connect, not by the event
}

// A nonzero result, here -7, returns the setting page to its pre-connect state and makes no module
// call.
TEST_F(EventHandling, ConnectFailureLogsAndReadiesTheFrameForANewAttempt)
{
    // Set Network is enabled first, so that the failure is seen to disable it.
    w.settingPage().EnableItem(kIdSetNetwork, true);
    f.module().clearCalls();
    ConnectReport report{-7};
    f.module().deliver(0, EV_CONNECT, &report);
    EXPECT_EQ(f.logTexts().front(), "Connect Fail");
    for (int id : {kIdIpAddress, kIdPort, kIdConnect})
        EXPECT_TRUE(w.settingPage().IsItemEnabled(id)) << id;
    for (int id : {kIdDisconnect, kIdReset, kIdSetNetwork})
        EXPECT_FALSE(w.settingPage().IsItemEnabled(id)) << id;
    EXPECT_TRUE(f.module().calls().empty());
}

// A disconnect for unit 7 while connected as unit 0 still resets the console: unit ID -1, receive
// buffer zeroed, progress back to 0 and the connect controls enabled again.
TEST_F(EventHandling, DisconnectOfAnotherUnitStillEndsTheConsolesLink)
{
    std::memset(w.link().receiveBuffer(), 0x33, frame::kBufferBytes);
    w.acquisitionPage().SetProgressPos(kIdProgress, 60);
    f.module().deliver(7, EV_DISCONNECT, nullptr);
    // No Disconnect asked for it: the log says how to connect again.
    EXPECT_EQ(f.logTexts().mid(0, 2),
              (QStringList{connection::kLinkLostLogLine, "Disconnect Unit ID : 7"}));
    EXPECT_EQ(w.link().m_nUnitID, -1);
    EXPECT_TRUE(allBytesAre(w.link().receiveBuffer(), 0));
    EXPECT_EQ(w.acquisitionPage().GetProgressPos(kIdProgress), 0);
    for (int id : {kIdIpAddress, kIdPort, kIdConnect})
        EXPECT_TRUE(w.settingPage().IsItemEnabled(id)) << id;
}

// An all-zero ConfigReport still opens exactly one box, listing the seven words in hex, each 0x0.
TEST_F(EventHandling, AllZeroReadBackShowsZeroSevenTimesAndDefaultStillBringsBackTheDefaults)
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
    // The read-back is only shown: Default still shows the start-up words.
    w.registerCommands().OnDefault();
    // The page's words after Default are compared field by field with kDefaultRegisterSet, so a
    // read-back that overwrote the defaults would fail here.
    const RegisterWords shown = w.settingPage().ReadRegisterWords();
    const RegisterWords& d = kDefaultRegisterSet.words;
    EXPECT_EQ((std::vector<uint32_t>{shown.GateMode, shown.GateTimingValue, shown.GateTiming,
                                     shown.ReadyTiming, shown.ELTiming, shown.ChargeTiming,
                                     shown.IRCustom}),
              (std::vector<uint32_t>{d.GateMode, d.GateTimingValue, d.GateTiming, d.ReadyTiming,
                                     d.ELTiming, d.ChargeTiming, d.IRCustom}));
}

TEST_F(EventHandling, ReadBackIsDecodedOntoBothPagesWithoutTheModule)
{
    // Each word is encoded with the module's own ZELVAR_ChangeTo* function, so the test knows what
    // decoding must give: operation mode 2, feedback cap 5, expose period 1234, Sh1 7 and ready
    // time 4321.
    GateModeRecord gateMode{};
    gateMode.operationMode = 2;
    gateMode.feedbackCap = 5;
    GateTimingRecord gateTiming{1234, 7, 9};
    IRCustomRecord irCustom{0, 4321};
    ReadyCommandRecord ready{0, 1, 1, 1, 0, 0};
    ConfigReport report{};
    report.GateMode = ZELVAR_ChangeToGateMode(&gateMode, kEncodeWord);
    // Words this test does not check are taken from the defaults.
    report.GateTimingValue = kDefaultRegisterSet.words.GateTimingValue;
    report.GateTiming = ZELVAR_ChangeToGateTiming(&gateTiming, kEncodeWord);
    report.ReadyTiming = kDefaultRegisterSet.words.ReadyTiming;
    report.ELTiming = kDefaultRegisterSet.words.ELTiming;
    report.ChargeTiming = kDefaultRegisterSet.words.ChargeTiming;
    report.ReadyCommand = ZELVAR_ChangeToReadyCommand(&ready, kEncodeWord);
    report.IRCustom = ZELVAR_ChangeToIRCustom(&irCustom, kEncodeWord);
    // 18 is binary 10010, so bits 1 and 4 are set and bit 0 is not, which the checks below read as
    // F1 and F4 checked and F0 unchecked.
    report.Option = 18; // F1 and F4
    f.module().clearCalls();

    f.module().deliver(0, EV_CONFIG, &report);

    // The console decodes the words itself: nothing goes to the detector.
    EXPECT_TRUE(f.module().calls().empty());
    CSetting& s = w.settingPage();
    EXPECT_EQ(s.GetCurSel(kIdOperationMode), 2);
    EXPECT_EQ(s.GetCurSel(kIdFeedbackCap), 5);
    EXPECT_EQ(s.GetDlgItemText(kIdExposePeriod), "1234");
    EXPECT_EQ(s.GetDlgItemText(kIdSh1), "7");
    EXPECT_EQ(s.GetDlgItemText(kIdDetectorReadyTime), "4321");
    CAcquisition& a = w.acquisitionPage();
    EXPECT_TRUE(a.IsChecked(acquisition_ids::kIdOptionF1));
    EXPECT_TRUE(a.IsChecked(acquisition_ids::kIdOptionF4));
    EXPECT_FALSE(a.IsChecked(acquisition_ids::kIdOptionF0));
    EXPECT_EQ(a.GetCurSel(acquisition_ids::kIdImageMode), 1); // "Pattern"
    EXPECT_EQ(a.GetCurSel(acquisition_ids::kIdAct), 1);       // "ON"
    ASSERT_EQ(f.boxes().shown().size(), 1u);
    // Words appear in uppercase hex without padding (%X), and ReadyCommand is the box's last line.
    EXPECT_TRUE(f.boxes().shown()[0].text.contains(
        QString::asprintf("GATEMODE : 0x%X\n", report.GateMode)));
    EXPECT_TRUE(f.boxes().shown()[0].text.endsWith(
        QString::asprintf("ReadyCommand : 0x%X\n", report.ReadyCommand)));
}

// A gate-mode event sets the two combo boxes straight from the record's fields, adds no log line
// and calls nothing on the module.
TEST_F(EventHandling, GateModeIsShownWithoutDecodingOrLog)
{
    const QStringList log = f.logTexts();
    f.module().clearCalls();
    GateModeRecord record{};
    record.operationMode = 1;
    record.feedbackCap = 3;
    EXPECT_EQ(f.module().deliver(0, EV_GATEMODE, &record), 0);
    EXPECT_EQ(w.settingPage().GetCurSel(kIdOperationMode), 1);
    EXPECT_EQ(w.settingPage().GetCurSel(kIdFeedbackCap), 3);
    EXPECT_EQ(f.logTexts(), log);
    EXPECT_TRUE(f.module().calls().empty());
}

// The box callback records whether it runs on the application's thread.
TEST_F(EventHandling, EventFromAModuleThreadIsHandledOnTheGuiThread)
{
    bool boxOnGuiThread = false;
    f.boxes().onShow = [&](const ScriptedMessageBoxService::Shown&) {
        boxOnGuiThread = QThread::currentThread() == qApp->thread();
    };
    ConfigReport report{};
    EXPECT_EQ(f.module().deliverFromModuleThread(0, EV_CONFIG, &report), 0);
    // The count is checked as soon as the call returns, so the call must wait until the GUI thread
    // has shown the box.
    EXPECT_EQ(f.boxes().shown().size(), 1u);
    EXPECT_TRUE(boxOnGuiThread);

    // A disconnect carried the same way; by the time it returns, the unit ID is already -1.
    f.module().deliverFromModuleThread(3, EV_DISCONNECT, nullptr);
    EXPECT_EQ(w.link().m_nUnitID, -1);
    EXPECT_EQ(f.logTexts().at(1), "Disconnect Unit ID : 3");
}

TEST_F(EventHandling, AFloodOfReadBacksOpensOneBoxAndNeverHoldsTheReceiveThread)
{
    // Read-back i reports an expose period of 100 + i, so the page shows
    // which one came last.
    const auto readBack = [](int i) {
        // Only the expose period varies; the other gate-timing fields are 0.
        GateTimingRecord gateTiming{100 + i, 0, 0};
        ConfigReport report{};
        report.GateTiming = ZELVAR_ChangeToGateTiming(&gateTiming, kEncodeWord);
        return report;
    };
    constexpr int kFlood = 25;
    std::atomic<int> returned{0};
    bool firstBoxClosed = false;
    QString pageWhileOpen;
    int readStatusWhileOpen = 0;
    // The first box's callback blocks here, pumping events until all 25 deliveries have returned,
    // so every later read-back is handled inside the open box.
    f.boxes().onShow = [&](const ScriptedMessageBoxService::Shown&) {
        if (firstBoxClosed)
            return; // a second box: counted below
        // The operator leaves the first box open; its modal loop serves the
        // events the detector keeps sending.
        EXPECT_TRUE(pumpUntil([&] { return returned.load() == kFlood; }, std::chrono::seconds(10)))
            << returned.load() << " of " << kFlood << " read-backs returned";
        // Snapshot taken while the box is still open: the page holds read-back 24 (expose period
        // 124) and the log has 25 "Read Status" lines, so each read-back updated the page and the
        // log though no second box opened.
        pageWhileOpen = w.settingPage().GetDlgItemText(kIdExposePeriod);
        readStatusWhileOpen = int(f.logTexts().count("Read Status"));
        firstBoxClosed = true;
    };

    // One receive thread, delivering one event after the other as the module does.
    std::thread receive([&] {
        for (int i = 0; i < kFlood; ++i) {
            const ConfigReport report = readBack(i);
            // Each delivery must return 0 even while the GUI thread sits in the box's loop.
            EXPECT_EQ(f.module().deliver(0, EV_CONFIG, &report), 0);
            ++returned;
        }
    });
    // The main thread pumps events here; the first box opens during this pumping.
    EXPECT_TRUE(pumpUntil([&] { return returned.load() == kFlood && firstBoxClosed; }));
    receive.join();

    // 100 + 25 - 1 = 124, the last read-back of the flood.
    EXPECT_EQ(pageWhileOpen, QString::number(100 + kFlood - 1));
    EXPECT_EQ(readStatusWhileOpen, kFlood);
    ASSERT_EQ(f.boxes().shown().size(), 1u);
    // The one box shows the first read-back's gate-timing word, not a later one's.
    EXPECT_TRUE(f.boxes().shown()[0].text.contains(
        QString::asprintf("GateTime : 0x%X\n", readBack(0).GateTiming)));

    // Once the box is closed, the next read-back opens a box of its own.
    const ConfigReport next = readBack(kFlood);
    EXPECT_EQ(f.module().deliverFromModuleThread(0, EV_CONFIG, &next), 0);
    EXPECT_EQ(f.boxes().shown().size(), 2u);
}

// With m_bClosing set, both routes return 0 and handle nothing: a failing connect logs nothing and
// the unit stays 0.
TEST_F(EventHandling, WhileTheWindowClosesEventsAreAnsweredWithoutHandling)
{
    const QStringList log = f.logTexts();
    w.link().m_bClosing = true;
    ConnectReport report{-1};
    EXPECT_EQ(f.module().deliverFromModuleThread(0, EV_CONNECT, &report), 0);
    EXPECT_EQ(f.module().deliver(0, EV_DISCONNECT, nullptr), 0);
    EXPECT_EQ(f.logTexts(), log);
    EXPECT_EQ(w.link().m_nUnitID, 0);
    // The flag is cleared again so the window is left as the fixture set it up.
    w.link().m_bClosing = false;
}

// The carrier itself, with work whose result and thread can be seen.
class GuiThreadCall : public ::testing::Test {
protected:
    // Created on the test thread, which is therefore the thread the carrier runs work on;
    // m_closing is the flag the carrier checks.
    QObject m_context;
    std::atomic<bool> m_closing{false};
};

// From another thread the call blocks until the work has run on m_context's thread, then returns
// its value; the main thread must pump events meanwhile, or the call never finishes.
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

// waitWithoutHandlingEvents keeps the queued work from running; one waiting call confirms the
// module thread is blocked before closing starts.
TEST_F(GuiThreadCall, ClosingReleasesTheWaitingThreadAndTheWorkNeverRuns)
{
    std::atomic<bool> ran{false};
    std::atomic<bool> finished{false};
    // Starts at -1, so the 0 that closing returns can be told from an untouched value.
    int32_t result = -1;
    std::thread module([&] {
        result = callOnGuiThread(&m_context, m_closing, [&] {
            ran = true;
            return 5;
        });
        finished = true;
    });
    // The GUI thread is busy elsewhere; the window starts closing.
    EXPECT_TRUE(waitWithoutHandlingEvents([] { return callsWaitingOnGuiThread() == 1; }));
    EXPECT_FALSE(finished);
    // Setting the flag alone must release the blocked thread, since no event is served before
    // join.
    m_closing = true;
    module.join();
    EXPECT_EQ(result, 0);
    QCoreApplication::processEvents();
    // Events served after closing must not run the dropped work.
    EXPECT_FALSE(ran);
}

// The work is queued before closing; serving the queue after m_closing is set must skip it and
// still let the module thread return.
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
    EXPECT_TRUE(waitWithoutHandlingEvents([] { return callsWaitingOnGuiThread() == 1; }));
    m_closing = true;
    QCoreApplication::sendPostedEvents();
    module.join();
    EXPECT_FALSE(ran);
}

// Posted work and waited-for work share one queue: each runs in the order it
// was carried over. Once closing, posted work is dropped.
TEST_F(GuiThreadCall, PostedWorkRunsInOrderWithWaitedForWorkAndNotWhileClosing)
{
    // Only touched by work running on the GUI thread, so it needs no lock.
    std::vector<int> ran; // GUI thread only
    std::atomic<bool> finished{false};
    std::thread module([&] {
        // The three posts do not wait; the call that follows waits until 0, 1, 2 and then 3 have
        // run, because both kinds share one queue.
        for (int i = 0; i < 3; ++i)
            postToGuiThread(&m_context, m_closing, [&ran, i] { ran.push_back(i); });
        callOnGuiThread(&m_context, m_closing, [&] {
            ran.push_back(3);
            return 0;
        });
        // Posted after the waited-for call returned; it is run by sendPostedEvents below.
        postToGuiThread(&m_context, m_closing, [&ran] { ran.push_back(4); });
        finished = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return finished.load(); }));
    module.join();
    // Item 4 may still be queued when finished is seen, so the queue is served once more.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));

    // A post made before closing, still waiting in the queue.
    std::thread late([&] { postToGuiThread(&m_context, m_closing, [&ran] { ran.push_back(5); }); });
    late.join();
    // Closing is set before the queue is served, so item 5 is dropped and the size stays 5.
    m_closing = true;
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ran.size(), 5u);
}

} // namespace
