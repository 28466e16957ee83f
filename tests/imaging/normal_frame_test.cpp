// A complete frame in normal acquisition: the calibration data it is
// corrected with, the library's calls in order, the rotation, the output
// file, and every failure with its message boxes.
#include <sys/stat.h>

#include <QTest>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "imaging/frame_files.h"
#include "platform/durable_file.h"
#include "resources/calibration_ids.h"
#include "tests/imaging/pipeline_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace acquisition_ids;

constexpr char kOutput[] = "C:\\newimage.raw";

using NormalFrame = PipelineFixture;

TEST_F(NormalFrame, IsCorrectedWithTheNearestBrightTheDarkAndTheMapThenRotatedAndWritten)
{
    calibrate({1000, 3000});
    // The map stored in upper case is found all the same.
    writeFrame(inCalibration("BPM.RAW"), 0);
    fillReceived(2001); // level 2001: nearer to 3000
    // A lone bright pixel that the G-Filter removes before the row noise pass.
    const size_t probe = 1000 * size_t(frame::kSide) + 1000;
    received()[probe] = 9000;
    onCall = [&](const std::string& call) {
        if (call == "ran_no 2") {
            EXPECT_EQ(correcting()[probe], 2001);
        }
        if (call.starts_with("MY_Rotate"))
            correcting()[0] = 4242; // what the rotation leaves is what is written and shown
    };
    page.SetCheck(kIdGFilter, true);
    page.SendCommand(kIdRotate90);
    page.SetCurSel(kIdDisplayShift, 3);

    EXPECT_EQ(deliverFrame(), 0);
    const std::string map = paths::toHostPath(inCalibration("BPM.RAW")).string();
    EXPECT_EQ(calls,
              (std::vector<std::string>{"GainOffsetCorrection kind 3 bright 3000 dark 100",
                                        "Implement_BPM " + map, "ran_no 2", "sh_val", "AV",
                                        "MY_Rotate 1"}));
    EXPECT_EQ(page.GetCurSel(kIdDisplayShift), 7);
    const std::vector<uint16_t> written = readFrame(kOutput);
    ASSERT_EQ(written.size(), kPixels);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), image()));
    EXPECT_EQ(written[0], 4242);
    EXPECT_TRUE(shown());
    EXPECT_EQ(w.imageView().displayImage()[0], 4242 / 128 % 256);
    EXPECT_TRUE(f.boxes().texts().isEmpty());
    EXPECT_EQ(w.link().m_nAcqMode, ACQ_NORMAL);
    // The page shows the correction folder's list.
    EXPECT_EQ(calibrationPage.GetItemCount(calibration_ids::kIdBrightList), 2);
}

TEST_F(NormalFrame, CorrectionKindFollowsTheCheckBoxesAndIsAlwaysApplied)
{
    calibrate({1000});
    fillReceived(1000);
    page.SetCheck(kIdBpmCorrection, false);
    const struct {
        bool gain, offset;
        int kind;
    } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 2}, {true, true, 3}};
    for (const auto& c : cases) {
        calls.clear();
        page.SetCheck(kIdGainCorrection, c.gain);
        page.SetCheck(kIdOffsetCorrection, c.offset);
        EXPECT_EQ(deliverFrame(), 0);
        EXPECT_EQ(calls,
                  (std::vector<std::string>{"GainOffsetCorrection kind " + std::to_string(c.kind)
                                                + " bright 1000 dark 100",
                                            "ran_no 2", "sh_val", "AV", "MY_Rotate 0"}));
    }
}

// The administrator's pick in the hidden list is the display settings' shift
// until a normal frame chooses its own, which the list then shows.
TEST_F(NormalFrame, TheDisplayShiftLivesInTheDisplaySettingsAndTheListShowsIt)
{
    calibrate({1000});
    fillReceived(1000);
    page.SetCurSel(kIdDisplayShift, 3);
    page.SendCommand(kIdDisplayShift);
    EXPECT_EQ(f.displaySettings().shift(), 3);
    EXPECT_EQ(deliverFrame(), 0);
    EXPECT_EQ(f.displaySettings().shift(), 7);
    EXPECT_EQ(page.GetCurSel(kIdDisplayShift), 7);
    EXPECT_EQ(w.imageView().displayImage()[0], 1000 / 128);
}

TEST_F(NormalFrame, PatternOrNoImageModeSkipsTheCorrectionsButRotatesAndWrites)
{
    calibrate({1000});
    fillReceived(1234);
    page.SendCommand(kIdRotate180);
    for (int imageMode : {1, -1}) {
        SCOPED_TRACE(imageMode);
        calls.clear();
        fs::remove(host(kOutput));
        page.SetCurSel(kIdImageMode, imageMode);
        page.SetCurSel(kIdDisplayShift, 7);
        EXPECT_EQ(deliverFrame(), 0);
        EXPECT_EQ(calls, std::vector<std::string>{"MY_Rotate 2"});
        EXPECT_EQ(page.GetCurSel(kIdDisplayShift), 0);
        EXPECT_EQ(readFrame(kOutput).size(), kPixels);
        EXPECT_EQ(w.imageView().displayImage()[0], 1234 % 256);
    }
}

// The failure table: what the operator is told, in order; the log line that
// says what is missing and what makes it; whether the frame is shown; the
// result to the module. After a calibration error nothing is corrected or
// written and the mode stays.
TEST_F(NormalFrame, EachFailureIsToldInOrder)
{
    const std::string bright = inCalibration("BRIGHT_03000.raw");
    const std::string dark = inCalibration("DARK.raw");
    const std::string map = inCalibration("BPM.raw");
    const std::string list = inCalibration("Bright_List.txt");
    const QString calibrateFirst =
        "; the Calibration page makes it: Get Bright, Get Dark, then BPM Generate";
    const QString noMap = QString::fromStdString("No bad pixel map: " + map
                                                 + " not found; frame corrected without it");
    const QString mapUnusable =
        QString::fromStdString("Bad pixel map unusable: " + map + " is not a 18874368-byte file")
        + calibrateFirst;
    const QString noDark = QString::fromStdString("No usable dark frame: " + dark) + calibrateFirst;
    const struct {
        const char* name;
        std::function<void()> spoil;
        QStringList boxes;
        QString logged; // a line of the log
        bool shown;
        int32_t result;
        bool corrected;
    } cases[] = {
        {"no bright list",
         [&] { fs::remove(host(list)); },
         {"BRIGHT file open Error!!kvedo!"},
         QString::fromStdString("No bright frame list: " + list + " not found") + calibrateFirst,
         true,
         1,
         false},
        {"list of white space",
         [&] { writeText(list, " \r\n"); },
         {"BRIGHT file open Error!!kvedo!"},
         QString::fromStdString("No bright frame listed in " + list) + calibrateFirst,
         true,
         1,
         false},
        {"correction folder ending in a line break",
         [] {
             writeText("C:\\DR_DATA\\calibrationsource.txt",
                       std::string(kCalibrationFolder) + "\r\n");
         },
         {"BRIGHT file open Error!!kvedo!"},
         QString::fromStdString("No bright frame list: " + std::string(kCalibrationFolder)
                                + "\r\n\\Bright_List.txt not found")
             + calibrateFirst,
         true,
         1,
         false},
        {"listed bright missing",
         [&] { fs::remove(host(bright)); },
         {QString::fromStdString(bright), "BRIGHT file list Error!!"},
         "Recv Image Success",
         true,
         1,
         false},
        {"bright shorter than a frame",
         [&] { writeFrame(bright, 3000, kPixels - 1); },
         {QString::fromStdString(bright), "BRIGHT file list Error!!"},
         "Recv Image Success",
         true,
         1,
         false},
        {"bright a folder",
         [&] {
             fs::remove(host(bright));
             fs::create_directory(host(bright));
         },
         {QString::fromStdString(bright), "BRIGHT file list Error!!"},
         "Recv Image Success",
         true,
         1,
         false},
        {"dark missing",
         [&] { fs::remove(host(dark)); },
         {QString::fromStdString(dark), "DARK file open Error!!"},
         noDark,
         false,
         1,
         false},
        {"dark shorter than a frame",
         [&] { writeFrame(dark, kDarkValue, 1); },
         {QString::fromStdString(dark), "DARK file open Error!!"},
         noDark,
         false,
         1,
         false},
        // A map the library would pass over is no map: the frame stops as
        // it does for a short dark frame.
        {"map shorter than a frame",
         [&] { writeFrame(map, 0, kPixels - 1); },
         {QString::fromStdString(map), "BPM file open Error!!"},
         mapUnusable,
         false,
         1,
         false},
        {"map longer than a frame",
         [&] { writeFrame(map, 0, kPixels + 1); },
         {QString::fromStdString(map), "BPM file open Error!!"},
         mapUnusable,
         false,
         1,
         false},
        {"map a folder",
         [&] { fs::create_directory(host(map)); },
         {QString::fromStdString(map), "BPM file open Error!!"},
         mapUnusable,
         false,
         1,
         false},
        {"map a FIFO",
         [&] { ASSERT_EQ(::mkfifo(host(map).c_str(), 0600), 0); },
         {QString::fromStdString(map), "BPM file open Error!!"},
         mapUnusable,
         false,
         1,
         false},
        {"map a link to a whole map",
         [&] {
             writeFrame(inCalibration("elsewhere.raw"), 0);
             fs::create_symlink(host(inCalibration("elsewhere.raw")), host(map));
         },
         {QString::fromStdString(map), "BPM file open Error!!"},
         mapUnusable,
         false,
         1,
         false},
        {"output folder missing",
         [&] { page.setOutputFolder("C:\\no such folder\\"); },
         {"File open error."},
         noMap,
         true,
         0,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(host(kCalibrationFolder));
        fs::create_directories(host(kCalibrationFolder));
        fs::remove(host(kOutput));
        calibrate({1000, 3000});
        page.setOutputFolder("C:\\");
        c.spoil();
        fillReceived(2500);
        calls.clear();
        f.boxes().clear();
        unstamp();

        const qsizetype logged = f.logTexts().size();
        EXPECT_EQ(deliverFrame(), c.result);
        EXPECT_EQ(f.boxes().texts(), c.boxes);
        const QStringList lines = f.logTexts().mid(0, f.logTexts().size() - logged);
        EXPECT_TRUE(lines.contains(c.logged)) << lines.join(" | ").toStdString();
        EXPECT_EQ(shown(), c.shown);
        EXPECT_EQ(!calls.empty(), c.corrected);
        EXPECT_FALSE(fs::exists(host(kOutput)));
        EXPECT_EQ(image()[12345], 2500);
        EXPECT_EQ(w.link().m_nAcqMode, ACQ_NORMAL);
        for (const auto& box : f.boxes().shown())
            EXPECT_EQ(box.title, "Zelvar Master");
    }
}

// The bright and dark frames and the map are kept from frame to frame and
// read again when their files change: the dark frame replaced by a capture,
// the bright frame rewritten in place by hand, the map by a generation.
TEST_F(NormalFrame, ACalibrationFileReplacedIsUsedOnTheNextFrame)
{
    calibrate({1000});
    writeFrame(inCalibration("BPM.raw"), 0);
    // The real map correction behind the recording one, to see which map it used.
    library.Implement_BPM = [this](uint8_t* frame, const char* map) {
        record(frame, "Implement_BPM");
        zelvarMasterLibrary().Implement_BPM(frame, map);
    };
    w.framePipeline().setImageLibrary(library);
    const size_t hot = 100 * size_t(frame::kSide) + 100; // far from the seam rows
    const auto normalFrame = [&] {
        calls.clear();
        fillReceived(1000);
        received()[hot] = 5000;
        w.link().m_nAcqMode = ACQ_NORMAL;
        EXPECT_EQ(deliverFrame(), 0);
        EXPECT_TRUE(f.boxes().texts().isEmpty());
        const std::vector<uint16_t> written = readFrame(kOutput);
        return std::pair{calls.empty() ? std::string() : calls.front(),
                         written.size() == kPixels ? int(written[hot]) : -1};
    };
    EXPECT_EQ(normalFrame(),
              std::pair(std::string("GainOffsetCorrection kind 3 bright 1000 dark 100"), 5000));

    fillReceived(77);
    w.link().m_nAcqMode = ACQ_DARK;
    EXPECT_EQ(deliverFrame(), 0);
    EXPECT_EQ(normalFrame().first, "GainOffsetCorrection kind 3 bright 1000 dark 77");
    // Unchanged as far as its size, time and place tell: not read again.
    const fs::path dark = host(inCalibration("DARK.raw"));
    const fs::file_time_type darkTime = fs::last_write_time(dark);
    {
        std::fstream out(dark, std::ios::in | std::ios::out | std::ios::binary);
        const std::vector<uint16_t> other(kPixels, 55);
        out.write(reinterpret_cast<const char*>(other.data()), std::streamsize(frame::kBytes));
    }
    fs::last_write_time(dark, darkTime);
    EXPECT_EQ(normalFrame().first, "GainOffsetCorrection kind 3 bright 1000 dark 77");

    // An editor saving over the file: the same file, new content and time.
    const fs::path bright = host(inCalibration("BRIGHT_01000.raw"));
    const fs::file_time_type before = fs::last_write_time(bright);
    std::vector<uint16_t> edited(kPixels, 1000);
    edited[0] = 1001;
    edited[hot] = 1400; // 40 % above its neighbours: a bad pixel to the generation
    {
        std::fstream out(bright, std::ios::in | std::ios::out | std::ios::binary);
        out.write(reinterpret_cast<const char*>(edited.data()), std::streamsize(frame::kBytes));
    }
    // A file system whose clock is coarser than the run so far would not
    // have moved the time; the editor's save comes seconds later anyway.
    if (fs::last_write_time(bright) == before)
        fs::last_write_time(bright, before + std::chrono::seconds(1));
    EXPECT_EQ(normalFrame().first, "GainOffsetCorrection kind 3 bright 1001 dark 77");

    calibrationPage.SetDlgItemText(calibration_ids::kIdBrightHigh, "25");
    calibrationPage.SetDlgItemText(calibration_ids::kIdBrightLow, "25");
    calibrationPage.SetDlgItemText(calibration_ids::kIdDarkHigh, "900");
    calibrationPage.SendCommand(calibration_ids::kIdBpmGenerate);
    ASSERT_TRUE(f.logTexts().contains("BPM Generated!!"));
    EXPECT_EQ(normalFrame().second, 1000);
}

TEST_F(NormalFrame, WithoutCorrectionSourceTheFilesAreLookedUpAtTheDriveRoot)
{
    // No "C:\DR_DATA\calibrationsource.txt": the folder is empty text, so
    // "\Bright_List.txt", "\BRIGHT_00500.raw", "\DARK.raw" and "\BPM.raw"
    // (found as "DARK.RAW" too).
    writeText("C:\\Bright_List.txt", "BRIGHT_00500.raw\n");
    writeFrame("C:\\BRIGHT_00500.raw", 500);
    writeFrame("C:\\DARK.RAW", 7);
    fillReceived(600);
    EXPECT_EQ(deliverFrame(), 0);
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0], "GainOffsetCorrection kind 3 bright 500 dark 7");
    EXPECT_EQ(calls[1], "Implement_BPM " + paths::toHostPath("C:\\BPM.raw").string());
}

TEST_F(NormalFrame, FailedOutputWriteLeavesTheOldFileWhole)
{
    calibrate({1000});
    writeText(kOutput, "the frame before");
    files::testing::setRename([](const char*, const char*) {
        errno = EIO;
        return -1;
    });
    fillReceived(1000);
    EXPECT_EQ(deliverFrame(), 0);
    files::testing::setRename({});
    EXPECT_EQ(f.boxes().texts(), QStringList{"File open error."});
    EXPECT_EQ(readText(kOutput), "the frame before");
    // Nothing half-written is left beside it.
    for (const auto& entry : fs::directory_iterator(f.driveC()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".newimage.raw")) << entry.path();
}

// What export learns of the working frame: corrected or as sent, the
// rotation, the raw file; only a corrected frame whose file was written is
// handed on (to the automatic sending).
TEST_F(NormalFrame, TheWorkingFrameRecordSaysWhatWasDone)
{
    std::vector<WorkingFrameRecord> handedOn;
    w.framePipeline().setCorrectedFrameHandler(
        [&](const WorkingFrameRecord& record, const uint16_t*) { handedOn.push_back(record); });
    const struct {
        const char* name;
        std::function<void()> set;
        bool corrected;
        int rotation;
        const char* rawFile;
    } cases[] = {
        {"corrected, turned 90 degrees", [&] { page.SendCommand(kIdRotate90); }, true, 90, kOutput},
        {"the test pattern", [&] { page.SetCurSel(kIdImageMode, 1); }, false, 180, kOutput},
        {"not written", [&] { page.setOutputFolder("C:\\no such folder\\"); }, true, 180, ""},
        {"no dark frame", [&] { fs::remove(host(inCalibration("DARK.raw"))); }, false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calibrate({1000});
        page.setOutputFolder("C:\\");
        page.SetCurSel(kIdImageMode, 0);
        page.SendCommand(kIdRotate180);
        c.set();
        handedOn.clear();
        fillReceived(1000);
        const qsizetype logged = f.logTexts().size();
        deliverFrame();
        // The log names the raw file written, as the page names its folder.
        const QStringList fresh = f.logTexts().mid(0, f.logTexts().size() - logged);
        EXPECT_EQ(fresh.contains(QStringLiteral("Saved: ") + c.rawFile), *c.rawFile != 0)
            << c.rawFile;
        const WorkingFrameRecord& record = w.framePipeline().workingFrame();
        EXPECT_TRUE(record.complete);
        EXPECT_EQ(record.corrected, c.corrected);
        EXPECT_EQ(record.rotationDegrees, c.rotation);
        EXPECT_EQ(record.rawFilePath, c.rawFile);
        EXPECT_NE(record.acquired, std::chrono::system_clock::time_point{});
        EXPECT_EQ(handedOn.size(), c.corrected && *c.rawFile ? 1u : 0u);
    }
    // A band of the next frame, shown as it comes, makes it part old, part new.
    page.SetCheck(kIdFullLoadImage, false);
    const int32_t total = int32_t(frame::kBytes);
    ImageReport band{2, total, 0, 0, 0, 0};
    f.module().deliver(0, EV_IMAGE, &band);
    EXPECT_FALSE(w.framePipeline().workingFrame().complete);
}

// The raw file's write held at a gate until the test opens it; then the
// durable write of the console.
struct HeldDisk {
    std::mutex mutex;
    std::condition_variable opened;
    bool held = true;

    frame_files::RawFrameWriter::WriteFunction function()
    {
        return [this](const std::string& path, const uint8_t* frame) {
            std::unique_lock lock(mutex);
            opened.wait(lock, [this] { return !held; });
            return frame_files::WriteFrame(path, frame);
        };
    }
    void set(bool on)
    {
        {
            std::lock_guard lock(mutex);
            held = on;
        }
        opened.notify_all();
    }
    void open() { set(false); }
};

// What the corrected frame handler was given: the record and the pixels.
struct HandedOn {
    WorkingFrameRecord record;
    std::vector<uint16_t> pixels;
};

// Frames handled as the event handler does, without waiting for their raw
// files (the fixture's delivery finishes them).
class WriteOffTheFrame : public NormalFrame {
protected:
    WriteOffTheFrame()
    {
        calibrate({1000});
        w.framePipeline().setRawFileWrite(disk.function());
        w.framePipeline().setCorrectedFrameHandler(
            [this](const WorkingFrameRecord& record, const uint16_t* pixels) {
                handedOn.push_back({record, std::vector<uint16_t>(pixels, pixels + kPixels)});
            });
    }
    ~WriteOffTheFrame() override
    {
        // No write may outlive the gate.
        disk.open();
        w.framePipeline().finishWrites();
    }

    int32_t handleFrame(uint16_t value)
    {
        fillReceived(value);
        const int32_t total = int32_t(frame::kBytes);
        return w.framePipeline().HandleImageReport({1, total, total, 0, total, 0},
                                                   page.ReadAcquisitionSettings());
    }
    bool saved() const { return f.logTexts().contains(QStringLiteral("Saved: ") + kOutput); }

    HeldDisk disk;
    std::vector<HandedOn> handedOn;
};

TEST_F(WriteOffTheFrame, TheFrameIsDoneAndShownBeforeItsFileIsOnDisk)
{
    EXPECT_EQ(handleFrame(1000), 0);
    w.framePipeline().finishCorrection(); // in place, while its file waits for the disk
    EXPECT_TRUE(shown());
    EXPECT_FALSE(fs::exists(host(kOutput)));
    EXPECT_FALSE(saved());
    EXPECT_TRUE(handedOn.empty());
    EXPECT_EQ(w.framePipeline().workingFrame().rawFilePath, "");

    disk.open();
    // The writer's report comes back through the event loop on its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !handedOn.empty(); }, 10000));
    EXPECT_TRUE(saved());
    EXPECT_EQ(readFrame(kOutput), std::vector<uint16_t>(kPixels, 1000));
    EXPECT_EQ(handedOn[0].record.rawFilePath, kOutput);
    EXPECT_EQ(w.framePipeline().workingFrame().rawFilePath, kOutput);
    EXPECT_TRUE(f.boxes().texts().isEmpty());
}

TEST_F(WriteOffTheFrame, ALaterFrameChangesNothingOfWhatTheEarlierOneHandsOn)
{
    page.SendCommand(kIdRotate180);
    EXPECT_EQ(handleFrame(1000), 0);
    page.SendCommand(kIdRotate90);
    EXPECT_EQ(handleFrame(1200), 0); // fills the working frame while the first is written
    disk.open();
    w.framePipeline().finishWrites();
    ASSERT_EQ(handedOn.size(), 2u);
    EXPECT_EQ(handedOn[0].pixels, std::vector<uint16_t>(kPixels, 1000));
    EXPECT_EQ(handedOn[0].record.rotationDegrees, 180);
    EXPECT_EQ(handedOn[1].pixels, std::vector<uint16_t>(kPixels, 1200));
    EXPECT_EQ(handedOn[1].record.rotationDegrees, 90);
    EXPECT_EQ(w.framePipeline().workingFrame().rawFilePath, kOutput);
    EXPECT_EQ(readFrame(kOutput), std::vector<uint16_t>(kPixels, 1200));

    // A band of the next frame takes the working frame before the file of
    // the one before is on disk: the record of the band names no file.
    disk.set(true);
    EXPECT_EQ(handleFrame(1300), 0);
    page.SetCheck(kIdFullLoadImage, false);
    const int32_t total = int32_t(frame::kBytes);
    w.framePipeline().HandleImageReport({2, total, 0, 0, 0, 0}, page.ReadAcquisitionSettings());
    disk.open();
    w.framePipeline().finishWrites();
    ASSERT_EQ(handedOn.size(), 3u);
    EXPECT_EQ(handedOn[2].record.rawFilePath, kOutput);
    EXPECT_FALSE(w.framePipeline().workingFrame().complete);
    EXPECT_EQ(w.framePipeline().workingFrame().rawFilePath, "");
}

TEST_F(WriteOffTheFrame, AFailedWriteIsStillToldInABoxAndOnStderr)
{
    page.setOutputFolder("C:\\no such folder\\");
    testing::internal::CaptureStderr();
    EXPECT_EQ(handleFrame(1000), 0); // the frame's result never waits for its file
    EXPECT_TRUE(f.boxes().texts().isEmpty());
    disk.open();
    w.framePipeline().finishWrites();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.boxes().texts(), QStringList{"File open error."});
    EXPECT_NE(err.find("output file: "), std::string::npos) << err;
    EXPECT_NE(err.find("no such folder"), std::string::npos) << err;
    EXPECT_NE(err.find("newimage.raw"), std::string::npos) << err;
    EXPECT_TRUE(handedOn.empty());
    EXPECT_FALSE(f.logTexts().contains(QStringLiteral("Saved: C:\\no such folder\\newimage.raw")));
}

} // namespace
