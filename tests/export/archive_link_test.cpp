// The archive link on its own: an archive that takes the connection and
// then says nothing holds the console's shutdown no longer than the
// time-out, and the image it was sending stays queued on disk.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "export_test_support.h"

using namespace std::chrono_literals;

namespace {

TEST(ArchiveLinkShutdown, ASilentArchiveHoldsItNoLongerThanTheTimeOut)
{
    archive_test::SilentArchive silent;
    TemporaryDriveC drive;
    std::filesystem::create_directories(drive.path() / "DR_DATA");
    std::ofstream(drive.path() / "DR_DATA" / "Archive.ini")
        << "[Archive]\nHost=127.0.0.1\nPort=" << silent.port()
        << "\nCalledAETitle=SILENT\nTimeoutSeconds=1\nAutoSend=1\n";
    QTableWidget logList;
    EventLog log;
    log.Attach(&logList);
    ArchiveLink link(log);
    link.Start();
    ASSERT_TRUE(link.IsSending());

    const std::vector<uint16_t> pixels = archive_test::testPixels(16, 16, 15);
    WorkingFrameRecord record;
    record.corrected = true;
    ASSERT_TRUE(link.QueueFrame({pixels.data(), 16, 16, record}, {}, {16384, 32768}).ok());
    std::this_thread::sleep_for(200ms); // the worker is waiting for the archive now

    const auto started = std::chrono::steady_clock::now();
    link.Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
    EXPECT_EQ(archive_test::namesIn(paths::toHostPath(archive::kSendQueueFolder)),
              (std::vector<std::string>{"000000000001.dcm", "queue.lock"}));
}

} // namespace
