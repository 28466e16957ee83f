// The chain's tamper evidence: each tampering of a five-line log is found at
// the line where the file first differs from what the console wrote.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audit/audit_chain.h"
#include "audit/audit_log.h"
#include "audit_test_support.h"

namespace {

using Lines = std::vector<std::string>;

// Cuts the text at each newline and leaves the newlines out; anything after the last newline is
// dropped, so "a\nb" gives only {"a"}.
Lines splitLines(const std::string& text)
{
    Lines lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Puts back what splitLines took out: every line gets a newline after it, and an empty list gives
// an empty file.
std::string joinLines(const Lines& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// A well-formed line that claims number `seq` after the line hashed `prev`:
// what a forger who knows the format writes.
std::string forgedLine(std::size_t seq, const std::string& prev)
{
    return "{\"seq\":" + std::to_string(seq)
        + ",\"time\":\"2026-01-01T00:00:00.000Z\",\"user\":\"x\",\"role\":\"x\",\"event\":\"x\","
          "\"object\":\"\",\"outcome\":\"success\",\"prev\":\""
        + prev + "\"}";
}

// Each test starts from a fresh scratch folder holding a five-record log written through AuditLog,
// plus the log's path, its lines and its head file's text, so each test can rewrite the files from
// a known whole state.
class AuditChain : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::unique_ptr<audit::AuditLog> log;
        ASSERT_TRUE(audit::AuditLog::open(m_folder.path(), log).ok());
        for (const char* event :
             {"console.started", "login", "image.exported", "image.queued", "console.stopped"})
            log->record(event, "1.2.826.0.1.3680043.10.1");
        // Setup stops here if lastRecord reports a failure, before the files are read.
        ASSERT_TRUE(log->lastRecord().ok());
        m_log = log->path();
        m_lines = splitLines(readFile(m_log));
        m_head = readFile(audit::headPathOf(m_log));
        // The expected line numbers in the tamper cases below count on exactly five lines.
        ASSERT_EQ(m_lines.size(), 5u);
    }

    ScratchFolder m_folder;
    std::string m_log;
    Lines m_lines;
    std::string m_head;
};

TEST_F(AuditChain, WholeLogVerifies)
{
    // For the untouched log, verifyLog must count all five lines it checked.
    const audit::Verification result = audit::verifyLog(m_log);
    EXPECT_TRUE(result.whole) << result.reason;
    EXPECT_EQ(result.lines, 5u);
}

TEST_F(AuditChain, EachTamperingIsFoundAtItsLine)
{
    // Lets a case build a line whose prev field matches a real neighbour, as a forger who can
    // compute hashes would.
    const auto hashOf = [](const std::string& line) { return audit::hashLine(line); };
    struct Case {
        const char* name;
        std::function<void(Lines&, std::string& head)> tamper;
        // Counted from 1. The head-file cases expect 6, one past the five lines: every line still
        // links to the one before it, and only the head no longer matches the end.
        std::size_t firstBroken;
    };
    const std::vector<Case> cases = {
        {"first line changed", [](Lines& l, std::string&) { l[0][l[0].find("operator")] = 'O'; },
         1},
        {"middle line changed",
         [](Lines& l, std::string&) { l[2].replace(l[2].find("image"), 5, "IMAGE"); }, 3},
        {"newest line changed",
         [](Lines& l, std::string&) { l[4].replace(l[4].find("stopped"), 7, "started"); }, 5},
        {"first line removed", [](Lines& l, std::string&) { l.erase(l.begin()); }, 1},
        {"middle line removed", [](Lines& l, std::string&) { l.erase(l.begin() + 2); }, 3},
        {"two lines swapped", [](Lines& l, std::string&) { std::swap(l[1], l[2]); }, 2},
        {"well-formed line inserted",
         [&](Lines& l, std::string&) { l.insert(l.begin() + 2, forgedLine(3, hashOf(l[1]))); }, 3},
        {"line inserted at the start",
         [&](Lines& l, std::string&) {
             // firstPreviousHash is the prev value a genuine first line carries, so this forged
             // line's number and link each look right on their own.
             l.insert(l.begin(), forgedLine(1, audit::firstPreviousHash()));
         },
         1},
        {"line repeated", [](Lines& l, std::string&) { l.insert(l.begin() + 2, l[1]); }, 3},
        {"garbage inserted",
         [](Lines& l, std::string&) { l.insert(l.begin() + 2, "not a record"); }, 3},
        {"previous hash edited", [](Lines& l, std::string&) { l[2][l[2].size() - 3] ^= 1; }, 3},
        {"line number edited", [](Lines& l, std::string&) { l[2][7] = '9'; }, 3},
        {"newest two lines cut off", [](Lines& l, std::string&) { l.resize(3); }, 4},
        {"head file missing", [](Lines&, std::string& head) { head.clear(); }, 6},
        {"head file damaged", [](Lines&, std::string& head) { head = "five\n"; }, 6},
        {"head holds another hash",
         [&](Lines& l, std::string& head) { head = audit::headText(5, hashOf(l[3])); }, 5},
        {"line appended after the head",
         [&](Lines& l, std::string&) { l.push_back(forgedLine(6, hashOf(l[4]))); }, 6},
    };
    // Every case copies the fixture's untouched lines and head, so no case builds on an earlier
    // one's damage.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lines lines = m_lines;
        std::string head = m_head;
        c.tamper(lines, head);
        writeFile(m_log, joinLines(lines));
        // The head file is removed and then written back only when the tampered text is not empty;
        // this is how "head file missing" leaves no head file at all.
        std::remove(audit::headPathOf(m_log).c_str());
        if (!head.empty())
            writeFile(audit::headPathOf(m_log), head);
        const audit::Verification result = audit::verifyLog(m_log);
        EXPECT_FALSE(result.whole);
        EXPECT_EQ(result.firstBroken, c.firstBroken) << result.reason;
    }
}

TEST_F(AuditChain, NewestLineWithoutItsEndIsBroken)
{
    // Only the final newline is removed. The fifth line's text is intact, yet it must still count
    // as broken.
    writeFile(m_log, joinLines(m_lines).substr(0, joinLines(m_lines).size() - 1));
    EXPECT_EQ(audit::verifyLog(m_log).firstBroken, 5u);
}

// Runs the program through a shell with stderr folded into the output. It returns the exit code,
// or -1 when the program did not exit normally, for example when a signal killed it. The arguments
// are pasted into a shell command, so callers put paths in single quotes.
int runVelaFrame(const std::string& arguments, std::string& output)
{
    FILE* pipe = ::popen((std::string(VELA_FRAME_PATH) + " " + arguments + " 2>&1").c_str(), "r");
    char buffer[512];
    output.clear();
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(AuditChain, VelaFrameVerifyExitsZeroOnlyWhenWhole)
{
    std::string output;
    // A whole log exits 0.
    EXPECT_EQ(runVelaFrame("audit verify '" + m_log + "'", output), 0) << output;

    Lines lines = m_lines;
    lines[3].replace(lines[3].find("queued"), 6, "QUEUED");
    writeFile(m_log, joinLines(lines));
    EXPECT_EQ(runVelaFrame("audit verify '" + m_log + "'", output), 1);
    EXPECT_NE(output.find("broken at line 4"), std::string::npos) << output;

    // A log that does not exist exits 1 as well.
    EXPECT_EQ(runVelaFrame("audit verify '" + m_folder.path() + "/missing.log'", output), 1);
    // "audit check" must exit 2, which keeps it apart from the 1 given for a log that fails to
    // verify.
    EXPECT_EQ(runVelaFrame("audit check", output), 2);
}

} // namespace
