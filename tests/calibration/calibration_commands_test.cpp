// The Calibration page's commands: the two captures as the detector sees
// them, the deletion of a bright frame, and "BPM Generate" with what the
// operator is told.
#include <QPushButton>

#include <chrono>
#include <filesystem>
#include <functional>

#include "detector/connection_control.h"
#include "resources/acquisition_ids.h"
#include "resources/calibration_ids.h"
#include "resources/setting_ids.h"
#include "tests/calibration/calibration_page_fixture.h"
#include "tests/support/audit_lines.h"

namespace {

namespace fs = std::filesystem;
using namespace drive_files;
using namespace calibration_ids;

// This bit is tested in the last number of a ZELVAR_SetConfig call: the cases below expect it
// clear for a bright capture and set for a dark one.
constexpr int64_t kF6 = 1 << 6;

class CalibrationCommands : public CalibrationPageFixture {
protected:
    RecordingDetectorModule& module() { return f.module(); }
    DetectorLink& link() { return f.link(); }
    // Returned in the order Get Bright, Get Dark, BPM Generate, which every expected vector below
    // uses.
    std::vector<bool> enabled() const
    {
        return {page.IsItemEnabled(kIdGetBright), page.IsItemEnabled(kIdGetDark),
                page.IsItemEnabled(kIdBpmGenerate)};
    }
    // Bright list entries with their files and the list file.
    void listBrightFiles(const QStringList& names)
    {
        // The list file takes the names in the given order, one per line. Each name also gets a
        // small file of its own, so that deletion has something to remove.
        std::string text;
        for (const QString& name : names) {
            writeText(inCalibration(name.toStdString()), "frame");
            text += name.toStdString() + "\n";
        }
        writeText(inCalibration("Bright_List.txt"), text);
        // Loading after writing puts the names into the page's list, which listed() then reads.
        page.LoadBrightList(inCalibration("Bright_List.txt"));
    }
};

// The fixture starts with a negative unit ID, meaning no detector. Get Dark then sends nothing,
// and Get Bright sends only its configuration, with unit ID -1 and bit 6 clear. Neither command
// leaves the normal mode or disables a button.
TEST_F(CalibrationCommands, WithoutADetectorOnlyGetBrightSendsTheRegisters)
{
    ASSERT_LT(link().m_nUnitID, 0);
    // Cleared so that only the calls made by these two commands are counted.
    module().clearCalls();
    page.SendCommand(kIdGetDark);
    EXPECT_TRUE(module().calls().empty());

    page.SendCommand(kIdGetBright);
    const std::vector<ModuleCall> calls = module().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "ZELVAR_SetConfig");
    EXPECT_EQ(calls[0].numbers.front(), -1);
    EXPECT_EQ(calls[0].numbers.back() & kF6, 0);
    EXPECT_EQ(link().m_nAcqMode, ACQ_NORMAL);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(f.logTexts().filter("Get").isEmpty());
}

// While a capture waits for its frame the other capture and "BPM Generate"
// are disabled; the same capture can be asked for again.
TEST_F(CalibrationCommands, ACaptureProgramsTheDetectorAndWaitsWithTheOtherDisabled)
{
    const struct {
        const char* name;
        int command;
        int32_t mode;
        bool f6;
        const char* log;
        std::vector<bool> enabled; // Get Bright, Get Dark, BPM Generate
    } cases[] = {
        {"bright", kIdGetBright, ACQ_BRIGHT, false, "Get Bright!", {true, false, false}},
        {"dark", kIdGetDark, ACQ_DARK, true, "Get Dark!", {false, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every button is enabled and the mode reset first, so the second case does not start from
        // the first case's waiting state.
        for (int id : {kIdGetBright, kIdGetDark, kIdBpmGenerate})
            page.EnableItem(id, true);
        link().m_nAcqMode = ACQ_NORMAL;
        // A unit ID of 4 lets the capture go to the detector; 4 then comes back as the first
        // number of both calls.
        link().m_nUnitID = 4;
        // The second press of the same button, while the first capture still waits, must program
        // the detector again with the same two calls.
        for (int press = 0; press < 2; ++press) {
            module().clearCalls();
            page.SendCommand(c.command);
            const std::vector<ModuleCall> calls = module().calls();
            ASSERT_EQ(module().callNames(),
                      (std::vector<std::string>{"ZELVAR_SetConfig", "ZELVAR_SetReadyCommand"}));
            EXPECT_EQ(calls[0].numbers.front(), 4);
            EXPECT_EQ((calls[0].numbers.back() & kF6) != 0, c.f6);
            const ReadyCommandRecord ready = f.acquisitionPage().GetReadyCommand();
            // After the unit ID, the ready command carries the Acquisition page's current ready
            // record, so the capture uses what that page holds.
            EXPECT_EQ(calls[1].numbers,
                      (std::vector<int64_t>{4, ready.ledLower, ready.ledUpper, ready.imageMode,
                                            ready.act, ready.hsm, ready.readyToStart}));
            EXPECT_EQ(link().m_nAcqMode, c.mode);
            // The log's newest line is its front.
            EXPECT_EQ(f.logTexts().front(), c.log);
            EXPECT_EQ(enabled(), c.enabled);
        }
    }
}

// Deletion acts on the selected row only. It removes the file, writes one audit line, drops the
// entry and rewrites the list file from what is left.
TEST_F(CalibrationCommands, DeleteRemovesTheSelectedFileAndRewritesTheList)
{
    listBrightFiles({"BRIGHT_01000.raw", "BRIGHT_02000.raw"});

    // Nothing selected: nothing happens.
    page.SendCommand(kIdDeleteBrightFile);
    EXPECT_EQ(listed().size(), 2);
    EXPECT_TRUE(fs::exists(host(inCalibration("BRIGHT_01000.raw"))));
    EXPECT_EQ(readText(inCalibration("Bright_List.txt")), "BRIGHT_01000.raw\nBRIGHT_02000.raw\n");

    page.SetCurSel(kIdBrightList, 0);
    page.SendCommand(kIdDeleteBrightFile);
    EXPECT_FALSE(fs::exists(host(inCalibration("BRIGHT_01000.raw"))));
    EXPECT_EQ(drive_files::countAudited("calibration.deleted", "\\BRIGHT_01000.raw"), 1);
    EXPECT_EQ(listed(), QStringList{"BRIGHT_02000.raw"});
    EXPECT_EQ(readText(inCalibration("Bright_List.txt")), "BRIGHT_02000.raw\n");

    // The only entry, whose file is gone already: an empty list and list file.
    fs::remove(host(inCalibration("BRIGHT_02000.raw")));
    page.SetCurSel(kIdBrightList, 0);
    page.SendCommand(kIdDeleteBrightFile);
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_TRUE(fs::is_regular_file(host(inCalibration("Bright_List.txt"))));
    EXPECT_EQ(readText(inCalibration("Bright_List.txt")), "");
    EXPECT_TRUE(f.boxes().texts().isEmpty());
}

// An entry that names something outside the calibration folder, or the
// folder itself, leaves the list; nothing is deleted.
TEST_F(CalibrationCommands, DeleteTakesOnlyPlainNamesInsideTheFolder)
{
    // The victim lies in the parent of the calibration folder, where "..\\victim.raw" or
    // "../victim.raw" would lead.
    writeText("C:\\DR_DATA\\victim.raw", "keep");
    for (const char* entry : {"..\\victim.raw", "../victim.raw", "..", "."}) {
        SCOPED_TRACE(entry);
        // Each entry is added and selected at row 0, and must leave the list. The victim must keep
        // its text and the folder must remain, which covers "." and "..".
        page.AddBrightName(entry);
        page.SetCurSel(kIdBrightList, 0);
        page.SendCommand(kIdDeleteBrightFile);
        EXPECT_TRUE(listed().isEmpty());
        EXPECT_EQ(readText("C:\\DR_DATA\\victim.raw"), "keep");
        EXPECT_TRUE(fs::is_directory(host(calibration::kCalibrationFolder)));
    }
}

TEST_F(CalibrationCommands, AListFileThatCannotBeWrittenIsNamed)
{
    listBrightFiles({"BRIGHT_01000.raw"});
    // A directory in place of the list file makes the rewrite fail. The entry still leaves the
    // list, and the box gives the list file's full console path.
    fs::remove(host(inCalibration("Bright_List.txt")));
    fs::create_directory(host(inCalibration("Bright_List.txt")));
    page.SetCurSel(kIdBrightList, 0);
    page.SendCommand(kIdDeleteBrightFile);
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(f.boxes().texts(),
              QStringList{"File write error.\n\nC:\\DR_DATA\\Calibration_data\\Bright_List.txt"});
}

class BpmGenerate : public CalibrationCommands {
protected:
    // Every bright pixel except kHigh and kLow has this value, so each test pixel is measured
    // against an even surround.
    static constexpr uint16_t kFlat = 1000;
    // Interior pixels (far from the seam rows) that the thresholds decide on.
    static constexpr size_t kHigh = 100 * 3072 + 100;  // 1400: 40 % above its window
    static constexpr size_t kLow = 300 * 3072 + 300;   // 850: 15 % below
    static constexpr size_t kDarkOff = 200 * 3072 + 7; // the dark frame's median + 950

    // Lays a flat bright frame, a dark frame of 100s with one hot pixel, and a list naming the
    // bright frame. It then loads the list so that BPM Generate finds the frame.
    void layFrames()
    {
        std::vector<uint16_t> bright(kPixels, kFlat);
        bright[kHigh] = 1400;
        bright[kLow] = 850;
        writeValues(inCalibration("BRIGHT_01000.raw"), bright);
        std::vector<uint16_t> dark(kPixels, 100);
        dark[kDarkOff] = 1050;
        writeValues(inCalibration("DARK.raw"), dark);
        writeText(inCalibration("Bright_List.txt"), "BRIGHT_01000.raw\n");
        page.LoadBrightList(inCalibration("Bright_List.txt"));
    }
    // Which of the three pixels the map marks: high, low, dark.
    std::vector<int> marked()
    {
        const std::vector<uint16_t> map = readFrame(inCalibration("BPM.raw"));
        // A missing or wrongly sized map gives an empty vector, so the comparison fails instead of
        // reading past the end.
        if (map.size() != kPixels)
            return {};
        return {map[kHigh], map[kLow], map[kDarkOff]};
    }
    // The three thresholds are typed into the page's fields as text, as an operator would, before
    // the command reads them.
    void generate(const char* high, const char* low, const char* darkHigh)
    {
        page.SetDlgItemText(kIdBrightHigh, high);
        page.SetDlgItemText(kIdBrightLow, low);
        page.SetDlgItemText(kIdDarkHigh, darkHigh);
        page.SendCommand(kIdBpmGenerate);
    }
};

// With 25, 25 and 900: kHigh is 40 % above 1000 and is marked, kLow is only 15 % below and is not,
// and the dark pixel is 950 over and is marked. With 50, 10 and 1000 each of these decisions turns
// round.
TEST_F(BpmGenerate, WritesTheMapWithTheThresholdsOfThePage)
{
    layFrames();
    generate("25", "25", "900");
    EXPECT_EQ(marked(), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(f.logTexts().front(), "BPM Generated!!");
    EXPECT_TRUE(f.boxes().texts().isEmpty());
    // A written map sets the BPM indicator to "EXIST" and is audited once under its path.
    EXPECT_EQ(page.GetDlgItemText(kIdBpmIndicator), "EXIST");
    EXPECT_EQ(drive_files::countAudited("calibration.written", "\\BPM.raw"), 1);

    generate("50", "10", "1000");
    EXPECT_EQ(marked(), (std::vector<int>{0, 1, 0}));
}

// A refused entry is prompted for; the run goes on with that threshold's
// last accepted value (the page's default before any) and the others' new ones.
TEST_F(BpmGenerate, ARefusedThresholdKeepsItsLastAcceptedValue)
{
    // "ten" is refused, so the low threshold stays at the page's 25. With high at 50 and dark high
    // at 1000, no pixel is marked.
    layFrames();
    generate("50", "ten", "1000");
    EXPECT_EQ(f.boxes().texts(), QStringList{"Enter a number."});
    EXPECT_EQ(marked(), (std::vector<int>{0, 0, 0})); // low at 25 %: 850 passes
    EXPECT_EQ(f.logTexts().front(), "BPM Generated!!");

    generate("50", "10", "1000");
    EXPECT_EQ(marked(), (std::vector<int>{0, 1, 0}));
    f.boxes().clear();
    // Both 101 and -5 are refused, yet the box list holds one text only. High at 25 marks kHigh,
    // low kept at 10 marks kLow, and dark high kept at 1000 leaves the dark pixel unmarked.
    generate("25", "101", "-5");
    EXPECT_EQ(f.boxes().texts(), QStringList{"Enter a number between 0 and 100."});
    EXPECT_EQ(marked(), (std::vector<int>{1, 1, 0})); // low still 10 %, dark high still 1000
}

// Each case starts from a fresh folder with good frames and a BPM.raw holding plain text, then
// spoils one input. It expects the failure as the only box and as the newest log line, with the
// text map left as it was.
TEST_F(BpmGenerate, EachFailureIsToldAndLeavesTheOldMap)
{
    const std::string noMap = "an older map";
    const struct {
        const char* name;
        std::function<void()> spoil; // after layFrames
        QString told;
    } cases[] = {
        {"empty list",
         [this] {
             writeText(inCalibration("Bright_List.txt"), "");
             // The search makes the page read the now empty list file again, since the earlier
             // load had put the bright frame in the list.
             page.FindNearestBrightLevel(0, calibration::kCalibrationFolder);
         },
         "No bright frame in the list"},
        {"bright missing", [] { fs::remove(host(inCalibration("BRIGHT_01000.raw"))); },
         "C:\\DR_DATA\\Calibration_data\\BRIGHT_01000.raw Can`t find file."},
        {"dark missing", [] { fs::remove(host(inCalibration("DARK.raw"))); },
         "C:\\DR_DATA\\Calibration_data\\DARK.raw Can`t find file."},
        {"bright a byte short",
         [] { fs::resize_file(host(inCalibration("BRIGHT_01000.raw")), frame::kBytes - 1); },
         "Image's size is wrong!!"},
        {"map cannot be written",
         [] {
             fs::remove(host(inCalibration("BPM.raw")));
             // A directory named BPM.raw makes writing the map fail; the text check below is then
             // skipped, as no regular file is there.
             fs::create_directory(host(inCalibration("BPM.raw")));
         },
         "C:\\DR_DATA\\Calibration_data\\BPM.raw Can`t write file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole folder is rebuilt so that no case sees what an earlier one left.
        fs::remove_all(host(calibration::kCalibrationFolder));
        fs::create_directories(host(calibration::kCalibrationFolder));
        layFrames();
        writeText(inCalibration("BPM.raw"), noMap);
        c.spoil();
        f.boxes().clear();
        page.SendCommand(kIdBpmGenerate);
        EXPECT_EQ(f.boxes().texts(), QStringList{c.told});
        EXPECT_EQ(f.logTexts().front(), c.told);
        EXPECT_FALSE(f.logTexts().contains("BPM Generated!!"));
        if (fs::is_regular_file(host(inCalibration("BPM.raw"))))
            EXPECT_EQ(readText(inCalibration("BPM.raw")), noMap);
        // Nothing else was left in the folder (no temporary map).
        for (const auto& entry : fs::directory_iterator(host(calibration::kCalibrationFolder)))
            EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
}

// Averaging runs of the administrator view: each frame of the run asks for
// the next, and only their mean is stored, as a single capture would store it.
class AveragedCaptures : public CalibrationCommands {
protected:
    // The fixture's unit ID is negative; setting it to 0 lets the averaging runs reach the
    // detector.
    AveragedCaptures() { link().m_nUnitID = 0; }

    // The link's receive buffer, seen as 16-bit pixels; a frame is written there before its
    // delivery is reported.
    uint16_t* received() { return reinterpret_cast<uint16_t*>(link().receiveBuffer()); }
    // A complete frame whose first four pixels are `first` and the rest `rest`.
    void deliverFrame(std::vector<uint16_t> first, uint16_t rest)
    {
        // The rest value fills the whole frame first, then `first` overwrites the leading pixels,
        // so an empty `first` gives an even frame.
        std::fill(received(), received() + kPixels, rest);
        std::copy(first.begin(), first.end(), received());
        const int32_t total = int32_t(frame::kBytes);
        ImageReport report{1, total, total, 0, total, 0};
        EXPECT_EQ(module().deliver(0, EV_IMAGE, &report), 0);
    }
    void deliverFailure()
    {
        // Unlike deliverFrame's report, this one starts with -1 and has zeros where a full frame's
        // report has its byte count. The tests below show the page taking it as a failed transfer.
        ImageReport report{-1, 0, 0, 0, int32_t(frame::kBytes), 0};
        module().deliver(0, EV_IMAGE, &report);
    }
    // A run asks for each next frame with one ready command, so this count tells how many frames
    // have been requested.
    size_t readyCommands() { return f.module().callsNamed("ZELVAR_SetReadyCommand").size(); }
};

// With a count of 3, one configuration with bit 6 set and one ready command start the run in dark
// mode. Only Get Dark stays enabled, and the done counter shows 0.
TEST_F(AveragedCaptures, DarkAverageStoresTheRoundedMeanOfItsFrames)
{
    page.SetDlgItemText(kIdDarkAverageCount, "3");
    module().clearCalls();
    page.SendCommand(kIdDarkAverage);
    const std::vector<ModuleCall> calls = module().calls();
    ASSERT_EQ(module().callNames(),
              (std::vector<std::string>{"ZELVAR_SetConfig", "ZELVAR_SetReadyCommand"}));
    EXPECT_NE(calls[0].numbers.back() & kF6, 0);
    EXPECT_EQ(link().m_nAcqMode, ACQ_DARK);
    EXPECT_EQ(enabled(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(page.GetDlgItemText(kIdDarkAverageDone), "0");

    // Per pixel: 1 2 2 -> 5/3 = 1.67 -> 2; 0 0 1 -> 0.33 -> 0; 1 1 2 -> 1.33 -> 1.
    const std::vector<std::vector<uint16_t>> frames = {
        {1, 0, 1, 16383}, {2, 0, 1, 16383}, {2, 1, 2, 16383}};
    // The rest value rises 1000, 1001, 1002 frame by frame, so pixel 4 averages to 1001. Pixel 3
    // is 16383 in every frame and stays so.
    for (size_t i = 0; i < frames.size(); ++i) {
        deliverFrame(frames[i], uint16_t(1000 + i));
        EXPECT_EQ(page.GetDlgItemText(kIdDarkAverageDone), QString::number(i + 1));
        if (i + 1 < frames.size()) {
            EXPECT_EQ(link().m_nAcqMode, ACQ_DARK);
            // After frame i+1 of 3, the start's request plus one per delivered frame make i+2. No
            // request follows the last frame, which leaves the total at 3.
            EXPECT_EQ(readyCommands(), i + 2); // the next frame asked for
            // DARK.raw is written only once the run is complete.
            EXPECT_FALSE(fs::exists(host(inCalibration("DARK.raw"))));
        }
    }
    const std::vector<uint16_t> dark = readFrame(inCalibration("DARK.raw"));
    ASSERT_EQ(dark.size(), kPixels);
    EXPECT_EQ(std::vector<uint16_t>(dark.begin(), dark.begin() + 5),
              (std::vector<uint16_t>{2, 0, 1, 16383, 1001}));
    EXPECT_EQ(readyCommands(), 3u);
    EXPECT_EQ(link().m_nAcqMode, ACQ_NORMAL);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(page.GetDlgItemText(kIdDarkIndicator), "EXIST");
    // The log is newest first, so the end line comes before the start line.
    EXPECT_EQ(f.logTexts().filter("Dark Average"),
              (QStringList{"Dark Average End (3 frames)", "Dark Average Start (3 frames)"}));
    EXPECT_TRUE(f.boxes().texts().isEmpty());
}

// With the tick shown and set, Get Bright averages two frames. 2000 and 2003 give 2001.5, which
// rounds up to 2002; that is both the level in the file's name and every pixel's value.
TEST_F(AveragedCaptures, BrightAverageNamesTheMeanByItsLevel)
{
    page.ShowItem(kIdAverageBright, true); // the administrator view
    page.SetCheck(kIdAverageBright, true);
    page.SetDlgItemText(kIdDarkAverageCount, "2");
    page.SendCommand(kIdGetBright);
    EXPECT_EQ(f.logTexts().mid(0, 2),
              (QStringList{"Get Bright!", "Bright Average Start (2 frames)"}));
    deliverFrame({}, 2000);
    EXPECT_EQ(link().m_nAcqMode, ACQ_BRIGHT);
    // After the first of two frames nothing is stored yet and the mode stays bright.
    EXPECT_TRUE(listed().isEmpty());
    deliverFrame({}, 2003); // mean 2001.5, rounded up
    EXPECT_EQ(listed(), QStringList{"BRIGHT_02002.raw"});
    EXPECT_EQ(readFrame(inCalibration("BRIGHT_02002.raw")), std::vector<uint16_t>(kPixels, 2002));
    EXPECT_EQ(link().m_nAcqMode, ACQ_NORMAL);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true}));

    // Unticked, "Get Bright" takes one frame again; and so it does ticked
    // once the administrator view has gone (the box hidden keeps its tick).
    for (const bool administrator : {true, false}) {
        SCOPED_TRACE(administrator);
        page.ShowItem(kIdAverageBright, administrator);
        page.SetCheck(kIdAverageBright, !administrator);
        // The file is removed before each pass, so its existence proves a new write. The list
        // still holds the name only once.
        fs::remove(host(inCalibration("BRIGHT_03000.raw")));
        page.SendCommand(kIdGetBright);
        deliverFrame({}, 3000);
        EXPECT_EQ(listed(), (QStringList{"BRIGHT_02002.raw", "BRIGHT_03000.raw"}));
        EXPECT_TRUE(fs::exists(host(inCalibration("BRIGHT_03000.raw"))));
        EXPECT_EQ(link().m_nAcqMode, ACQ_NORMAL);
    }
    // Only the run that was both ticked and shown started an average.
    EXPECT_EQ(f.logTexts().filter("Bright Average Start").size(), 1);
}

// A failed frame in the middle of a run ends it. The box names the frame and says the dark file is
// unchanged, the mode returns to normal and every button is enabled again.
TEST_F(AveragedCaptures, AFailedFrameEndsTheRunAndKeepsTheOldDark)
{
    // A known old dark frame of 77s shows that no partial mean replaces it.
    writeValues(inCalibration("DARK.raw"), std::vector<uint16_t>(kPixels, 77));
    page.SetDlgItemText(kIdDarkAverageCount, "3");
    page.SendCommand(kIdDarkAverage);
    deliverFrame({}, 1000);
    deliverFailure();
    EXPECT_EQ(f.boxes().texts(),
              QStringList{"Dark Average Failed (frame 2 of 3)\n\n"
                          "C:\\DR_DATA\\Calibration_data\\DARK.raw is unchanged."});
    EXPECT_TRUE(f.logTexts().contains("Dark Average Failed (frame 2 of 3)"));
    EXPECT_EQ(link().m_nAcqMode, ACQ_NORMAL);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(readFrame(inCalibration("DARK.raw")), std::vector<uint16_t>(kPixels, 77));

    // A single capture's failed frame changes nothing: it still waits.
    f.boxes().clear();
    page.SendCommand(kIdGetDark);
    deliverFailure();
    EXPECT_EQ(link().m_nAcqMode, ACQ_DARK);
    EXPECT_TRUE(f.boxes().texts().isEmpty());
}

// A run left unfinished ends when anything else takes the detector; a failed
// transfer after it is told as any failed transfer is, in the mode it came in.
TEST_F(AveragedCaptures, ARunEndsWhenTheDetectorIsTakenAndALaterFailureIsNoRunsFailure)
{
    // Set to zero for these cases and put back to its default after the last case.
    connection::setInitialWait(std::chrono::milliseconds(0));
    const struct {
        const char* name;
        std::function<void()> take;
        const char* why;
        int32_t mode; // after the failed transfer
    } cases[] = {
        {"Acquisition", [&] { f.acquisitionPage().SendCommand(acquisition_ids::kIdAcquisition); },
         "the detector was taken for another exposure", ACQ_NORMAL},
        {"Initial",
         [&] {
             f.settingPage().EnableItem(setting_ids::kIdInitial, true);
             f.settingPage().SendCommand(setting_ids::kIdInitial);
         },
         "the detector was taken for another exposure", ACQ_INIT},
        {"link lost",
         [&] {
             module().deliver(0, EV_DISCONNECT, nullptr);
             // Restores a non-negative unit ID, as a reconnection would, so that the next case's
             // run can start.
             link().m_nUnitID = 0; // connected again
         },
         "the link to the detector was lost", ACQ_DARK},
    };
    // Each case starts a three-frame dark run and receives one frame. Then something else takes
    // the detector, and a failed transfer is delivered.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.boxes().clear();
        page.SetDlgItemText(kIdDarkAverageCount, "3");
        page.SendCommand(kIdDarkAverage);
        deliverFrame({}, 1000);
        // The log's front is newest, so the first size-minus-before lines are exactly those
        // written after the first frame.
        const qsizetype before = f.logTexts().size();
        c.take();
        deliverFailure();

        const QStringList lines = f.logTexts().mid(0, f.logTexts().size() - before);
        EXPECT_TRUE(lines.contains(QStringLiteral("Dark Average Stopped (1 of 3 frames): %1; "
                                                  "nothing stored")
                                       .arg(c.why)))
            << lines.join(" | ").toStdString();
        // The failed transfer is logged as any failed receive, newest of all, and no run-failure
        // line or box follows it.
        EXPECT_EQ(lines.front(), "Recv Image Fail");
        EXPECT_TRUE(lines.filter("Failed").isEmpty());
        EXPECT_TRUE(f.boxes().texts().isEmpty());
        // The mode after the failure is the one the taking left: normal after an acquisition, init
        // after Initial, and still dark after a lost link.
        EXPECT_EQ(link().m_nAcqMode, c.mode);
        EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true}));
        // No run finished, so no dark frame exists.
        EXPECT_FALSE(fs::exists(host(inCalibration("DARK.raw"))));
    }
    connection::setInitialWait(connection::kDefaultInitialWait);
}

// Each of 0, 101 and a word raises one box and leaves the detector untouched. The box's text is
// checked only for the last case.
TEST_F(AveragedCaptures, ACountOutsideOneToAHundredIsPromptedFor)
{
    for (const char* count : {"0", "101", "many"}) {
        SCOPED_TRACE(count);
        f.boxes().clear();
        module().clearCalls();
        page.SetDlgItemText(kIdDarkAverageCount, count);
        page.SendCommand(kIdDarkAverage);
        EXPECT_EQ(f.boxes().texts().size(), 1);
        EXPECT_TRUE(module().calls().empty());
        EXPECT_EQ(link().m_nAcqMode, ACQ_NORMAL);
    }
    EXPECT_EQ(f.boxes().texts(), QStringList{"Enter a positive integer."});
}

} // namespace
