// The raw output file's writer thread: order, the frame as written, bounded
// buffers without waiting for the owner's own queue, failures, and nothing
// lost at the end.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "core/frame_geometry.h"
#include "imaging/raw_frame_writer.h"
#include "tests/support/posted_tasks.h"

namespace {

using frame_files::RawFrameWriter;

// Every fake write and every recorded report copies exactly this many bytes, so the writers built
// with it hand over frames of this size.
constexpr std::size_t kSmall = 16;

// A write function that records what it wrote and can be held shut.
struct FakeDisk {
    // Guards `held`, `files` and `failing` between the writer's thread and the test's thread.
    std::mutex mutex;
    std::condition_variable opened;
    bool held = false;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    std::string failing;

    RawFrameWriter::WriteFunction function()
    {
        // Captures `this`, so the disk must outlive any writer that holds this function.
        return [this](const std::string& path, const uint8_t* frame) {
            std::unique_lock lock(mutex);
            // While `held` is set the writer's thread blocks here, keeping its buffer in flight
            // until `hold(false)` wakes it.
            opened.wait(lock, [this] { return !held; });
            // A failing path returns before recording, so `files` lists only successful writes.
            if (path == failing)
                return platform::Status::failure("no space left on device");
            files.emplace_back(path, std::vector<uint8_t>(frame, frame + kSmall));
            return platform::Status::success();
        };
    }
    // Sets the flag under the lock, then wakes every waiter so each rechecks `held`.
    void hold(bool on)
    {
        {
            std::lock_guard lock(mutex);
            held = on;
        }
        opened.notify_all();
    }
};

std::vector<uint8_t> frameOf(uint8_t value)
{
    return std::vector<uint8_t>(kSmall, value);
}

// One report as the completion saw it; `error` stays empty when the write succeeded.
struct Told {
    std::string path;
    std::optional<std::string> error;
    std::vector<uint8_t> frame;
};

// Captures `told` by reference, so the vector must outlive every report; the frame bytes are
// copied when the report runs, showing the buffer the writer passes back.
RawFrameWriter::Completion recordInto(std::vector<Told>& told, std::string path)
{
    return [&told, path](const platform::Status& written, const uint8_t* frame) {
        std::optional<std::string> error;
        if (!written.ok())
            error = written.message();
        told.push_back({path, error, std::vector<uint8_t>(frame, frame + kSmall)});
    };
}

TEST(RawFrameWriter, WritesAndTellsInOrderWithTheFrameAsGivenEvenIfItsBufferChangesAfter)
{
    PostedTasks posted;
    FakeDisk disk;
    std::vector<Told> told;
    {
        RawFrameWriter writer(posted.poster(), kSmall, 2, disk.function());
        std::vector<uint8_t> working = frameOf(1);
        writer.write("a.raw", working.data(), recordInto(told, "a.raw"));
        // Overwriting the caller's buffer right after `write()` still leaves frame 1 on disk and
        // in the report, so the writer has its own copy by the time `write()` returns.
        working = frameOf(2); // the next exposure fills the working buffer
        writer.write("b.raw", working.data(), recordInto(told, "b.raw"));
        // `finish()` drains the queue and tells every report before returning, so `pending()` is 0
        // here.
        writer.finish();
        EXPECT_EQ(writer.pending(), 0u);
    }
    ASSERT_EQ(disk.files.size(), 2u);
    EXPECT_EQ(disk.files[0], std::make_pair(std::string("a.raw"), frameOf(1)));
    EXPECT_EQ(disk.files[1], std::make_pair(std::string("b.raw"), frameOf(2)));
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].path, "a.raw");
    EXPECT_EQ(told[0].frame, frameOf(1));
    EXPECT_EQ(told[1].frame, frameOf(2));
    // Reports posted after the writer told them itself do nothing more, and
    // neither do those run after it is gone.
    posted.runAll();
    EXPECT_EQ(told.size(), 2u);
}

TEST(RawFrameWriter, PostedReportsTellOnTheOwnersThreadOnly)
{
    PostedTasks posted;
    FakeDisk disk;
    std::vector<Told> told;
    RawFrameWriter writer(posted.poster(), kSmall, 2, disk.function());
    const auto frame = frameOf(7);
    writer.write("a.raw", frame.data(), recordInto(told, "a.raw"));
    // Polls for up to 2000 rounds of 5 ms, running posted tasks on this thread so the report
    // arrives through the poster.
    for (int i = 0; i < 2000 && writer.pending() != 0 && told.empty(); ++i) {
        posted.runAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_FALSE(told[0].error);
}

TEST(RawFrameWriter, WithEveryBufferInFlightTheNextWriteWaitsAndTellsTheOldestItself)
{
    PostedTasks posted; // never run: the owner's thread is busy in write()
    FakeDisk disk;
    std::vector<Told> told;
    // One buffer only, so a second write cannot start until the first frame's buffer is released.
    RawFrameWriter writer(posted.poster(), kSmall, 1, disk.function());
    // Holds the disk so "a.raw" keeps the only buffer while the second write is attempted.
    disk.hold(true);
    const auto first = frameOf(1);
    const auto second = frameOf(2);
    writer.write("a.raw", first.data(), recordInto(told, "a.raw"));
    std::atomic<bool> secondGiven = false;
    std::thread owner([&] {
        writer.write("b.raw", second.data(), recordInto(told, "b.raw"));
        secondGiven = true;
    });
    EXPECT_FALSE(secondGiven); // waits for the only buffer
    disk.hold(false);
    owner.join();
    // The posted tasks never ran, so this one report was told by the writer itself inside the
    // blocked `write()`.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].path, "a.raw");
    // Tells the remaining "b.raw" report.
    writer.finish();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].frame, frameOf(2));
}

TEST(RawFrameWriter, AFailedWriteIsToldWithItsReasonAndTheNextOneStillWrites)
{
    FakeDisk disk;
    disk.failing = "full.raw";
    std::vector<Told> told;
    // An empty poster: the reports reach `told` only through `finish()` here.
    RawFrameWriter writer({}, kSmall, 2, disk.function());
    const auto frame = frameOf(3);
    writer.write("full.raw", frame.data(), recordInto(told, "full.raw"));
    writer.write("ok.raw", frame.data(), recordInto(told, "ok.raw"));
    writer.finish();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].error, "no space left on device");
    EXPECT_FALSE(told[1].error);
    // The failed write left nothing in `files`.
    EXPECT_EQ(disk.files.size(), 1u);
}

// A report that shows a message box runs the owner's event loop, which may
// take the next frame while the report still holds the only buffer.
TEST(RawFrameWriter, AWriteFromInsideAReportDoesNotWaitForThatReport)
{
    FakeDisk disk;
    std::vector<Told> told;
    RawFrameWriter writer({}, kSmall, 1, disk.function());
    const auto first = frameOf(1);
    const auto second = frameOf(2);
    // The completion writes again while it still holds the only buffer; that inner write must not
    // wait for this report to end.
    writer.write("a.raw", first.data(), [&](const platform::Status& written, const uint8_t* frame) {
        writer.write("b.raw", second.data(), recordInto(told, "b.raw"));
        recordInto(told, "a.raw")(written, frame);
    });
    writer.finish(); // tells a.raw, whose report gives b.raw
    // The second `finish()` tells the "b.raw" queued from inside the first report.
    writer.finish();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].path, "a.raw");
    EXPECT_EQ(told[0].frame, frameOf(1));
    EXPECT_EQ(told[1].frame, frameOf(2));
    EXPECT_EQ(disk.files.size(), 2u);
}

TEST(RawFrameWriter, EveryFrameGivenIsOnDiskWhenTheWriterEnds)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(testing::TempDir()) / "raw_frame_writer";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<uint8_t> frame(frame::kBytes);
    {
        // A poster that drops every task, so nothing here relies on posted reports.
        RawFrameWriter writer([](std::function<void()>) {}, frame::kBytes);
        for (int i = 0; i < 3; ++i) {
            // A distinct first byte per file, checked after reading back.
            frame[0] = uint8_t(i);
            writer.write((folder / ("f" + std::to_string(i) + ".raw")).string(), frame.data(),
                         nullptr);
        }
    } // no finish(): ending the writer must not drop the queue
    // Reads each file back after the writer's destructor, which ran without `finish()`.
    for (int i = 0; i < 3; ++i) {
        std::ifstream in(folder / ("f" + std::to_string(i) + ".raw"), std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        ASSERT_EQ(bytes.size(), frame::kBytes) << i;
        EXPECT_EQ(bytes[0], char(i));
    }
    fs::remove_all(folder);
}

} // namespace
