// The audit log's writer: what a line holds, its files' modes whatever the
// umask, writers on several threads, a reopened log, and a log found broken.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audit/audit_chain.h"
#include "audit/audit_log.h"
#include "audit_test_support.h"

namespace {

// A failed open is reported as a non-fatal test failure carrying the Status message; the pointer
// is returned either way.
std::unique_ptr<audit::AuditLog> openLog(const std::string& folder)
{
    std::unique_ptr<audit::AuditLog> log;
    const platform::Status opened = audit::AuditLog::open(folder, log);
    EXPECT_TRUE(opened.ok()) << opened.message();
    return log;
}

// A log of `records` lines, closed again; returns its path.
std::string closedLog(const std::string& folder, int records)
{
    // The log closes when `log` leaves scope at the return; only its path is kept.
    auto log = openLog(folder);
    for (int i = 0; i < records; ++i)
        log->record("image.exported", std::to_string(i));
    return log->path();
}

// Keeps the permission bits plus setuid, setgid and sticky, and drops the file-type bits, so
// results compare directly with values such as 0700.
mode_t modeOf(const std::string& path)
{
    struct stat status { };
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(AuditLog, LineHoldsWhoWhatAndOutcomeAsJson)
{
    ScratchFolder scratch;
    auto log = openLog(scratch.path() + "/Audit");
    log->setUser("administrator", "administrator");
    log->record("settings.saved", "C:\\DR_DATA\\Archive.ini \"new\"\n", audit::kFailure);
    const std::string text = readFile(log->path());
    EXPECT_NE(text.find("\"user\":\"administrator\",\"role\":\"administrator\","
                        "\"event\":\"settings.saved\","
                        "\"object\":\"C:\\\\DR_DATA\\\\Archive.ini \\\"new\\\"\\u000a\","
                        "\"outcome\":\"failure\""),
              std::string::npos)
        << text;
    // The first newline is the last byte, so the object's newline was escaped and did not split
    // the record.
    EXPECT_EQ(text.find('\n'), text.size() - 1); // one line, the escaped newline inside it
    EXPECT_TRUE(audit::verifyLog(log->path()).whole);
}

TEST(AuditLog, FolderAndFilesAreOwnerOnlyWhateverTheUmask)
{
    // No mask, a mask against group and other writes, and a mask against every group and other
    // bit: the modes must come out the same under each.
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
        SCOPED_TRACE(mask);
        ScratchFolder scratch;
        // The umask applies to the whole process, so it is restored as soon as the files exist and
        // before the checks.
        const mode_t old = ::umask(mask);
        auto log = openLog(scratch.path() + "/DR_DATA/Audit");
        log->record("console.started", "");
        ::umask(old);
        EXPECT_EQ(modeOf(scratch.path() + "/DR_DATA/Audit"), 0700u);
        EXPECT_EQ(modeOf(log->path()), 0600u);
        EXPECT_EQ(modeOf(audit::headPathOf(log->path())), 0600u);
    }
}

TEST(AuditLog, WiderOldFilesAreNarrowed)
{
    ScratchFolder scratch;
    const std::string folder = scratch.path() + "/Audit";
    ::mkdir(folder.c_str(), 0755);
    ::chmod(folder.c_str(), 0755);
    writeFile(folder + "/audit.log", "");
    ::chmod((folder + "/audit.log").c_str(), 0644);
    // Opening over an existing 0755 folder and 0644 file must narrow them to 0700 and 0600.
    auto log = openLog(folder);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(log->path()), 0600u);
}

TEST(AuditLog, WritersOnSeveralThreadsKeepTheChainWhole)
{
    ScratchFolder scratch;
    auto log = openLog(scratch.path());
    std::vector<std::thread> writers;
    // Four threads write 25 records each. The result must be 100 lines forming one unbroken chain,
    // with none lost or interleaved.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&log, t] {
            for (int i = 0; i < 25; ++i)
                log->record("image.sent", std::to_string(t) + "." + std::to_string(i));
        });
    for (auto& writer : writers)
        writer.join();
    const audit::Verification result = audit::verifyLog(log->path());
    EXPECT_TRUE(result.whole) << result.reason;
    EXPECT_EQ(result.lines, 100u);
}

TEST(AuditLog, ReopenedLogContinuesTheChain)
{
    ScratchFolder scratch;
    // The first log is a temporary, destroyed at the end of this statement, so it is closed before
    // the second open.
    openLog(scratch.path())->record("console.started", "");
    auto again = openLog(scratch.path());
    again->record("console.started", "");
    const audit::Verification result = audit::verifyLog(again->path());
    EXPECT_TRUE(result.whole) << result.reason;
    EXPECT_EQ(result.lines, 2u);
}

TEST(AuditLog, LineCutShortByAPowerCutIsDroppedAtOpen)
{
    ScratchFolder scratch;
    const std::string path = closedLog(scratch.path(), 1);
    // The head never counted the half line.
    writeFile(path, readFile(path) + "{\"seq\":2,\"ti");
    openLog(scratch.path())->record("console.started", "");
    const audit::Verification result = audit::verifyLog(path);
    EXPECT_TRUE(result.whole) << result.reason;
    EXPECT_EQ(result.lines, 2u);
}

TEST(AuditLog, LogFoundCutOffSaysSoAndStaysBroken)
{
    ScratchFolder scratch;
    const std::string path = closedLog(scratch.path(), 3);
    const std::string text = readFile(path);
    writeFile(path, text.substr(0, text.find('\n') + 1)); // only line 1 left
    openLog(scratch.path())->record("console.started", "");
    const std::string after = readFile(path);
    EXPECT_NE(after.find("\"event\":\"audit.broken\",\"object\":\"line 2: the log ends before "
                         "line 3\",\"outcome\":\"failure\""),
              std::string::npos)
        << after;
    // The new head fits the new newest line, yet the log stays broken at line 2.
    const audit::Verification result = audit::verifyLog(path);
    EXPECT_FALSE(result.whole);
    EXPECT_EQ(result.firstBroken, 2u) << result.reason;
    // A further open of the same broken log must not record the break a second time, so the count
    // verifyLog reports stays the same.
    openLog(scratch.path());
    EXPECT_EQ(audit::verifyLog(path).lines, result.lines); // recorded once
}

TEST(AuditLog, FolderInTheWayOfTheLogIsAnError)
{
    ScratchFolder scratch;
    ::mkdir((scratch.path() + "/audit.log").c_str(), 0700);
    std::unique_ptr<audit::AuditLog> log;
    const platform::Status opened = audit::AuditLog::open(scratch.path(), log);
    ASSERT_FALSE(opened.ok());
    EXPECT_NE(opened.message().find("audit.log"), std::string::npos) << opened.message();
    // On failure, open leaves the out pointer null, and its message names the path that is in the
    // way.
    EXPECT_EQ(log, nullptr);
}

} // namespace
