// Durable whole-file writes: the old file stays whole on failure, planted
// symbolic links are never written through, modes are kept or set as asked.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/durable_file.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh mkdtemp folder. TearDown clears the rename and suffix hooks so a test's
// hook cannot reach the next test, then removes the folder.
class DurableFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/durable_file_test.XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_dir = name;
    }
    void TearDown() override
    {
        files::testing::setRename({});
        files::testing::setTemporarySuffix({});
        fs::remove_all(m_dir);
    }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    static std::string slurp(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    static void put(const std::string& file, const std::string& text)
    {
        std::ofstream(file, std::ios::binary) << text;
    }
    // lstat reports a link's own mode rather than its target's; masking with 07777 keeps the
    // permission and special bits.
    static mode_t modeOf(const std::string& file)
    {
        struct stat st = {};
        ::lstat(file.c_str(), &st);
        return st.st_mode & 07777;
    }

    // Every name in the folder: a failed write must leave no temporary file.
    std::set<std::string> names() const
    {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(m_dir))
            found.insert(entry.path().filename().string());
        return found;
    }

    fs::path m_dir;
};

// With umask 027, a new Shared file gets 0644 & ~027 = 0640, while an existing file keeps its mode
// regardless of the umask. OwnerOnly always yields 0600. The nine-byte content contains a NUL, and
// the longer old content must leave no tail.
TEST_F(DurableFile, WritesTheWholeContentWithTheModeItShould)
{
    const mode_t oldMask = ::umask(027);
    struct Case {
        const char* name;
        std::optional<mode_t> existing; // mode of a file already there
        files::FileAccess access;
        mode_t expected;
    } const cases[] = {
        {"new file: 0644 less the umask", {}, files::FileAccess::Shared, 0640},
        {"an existing file keeps its mode", 0604, files::FileAccess::Shared, 0604},
        {"a new secret is private", {}, files::FileAccess::OwnerOnly, 0600},
        {"an existing secret becomes private", 0644, files::FileAccess::OwnerOnly, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = path("out.txt");
        fs::remove(target);
        if (c.existing) {
            put(target, "old content that is longer than the new");
            ::chmod(target.c_str(), *c.existing);
        }
        const platform::Status written =
            files::writeFileDurably(target, std::string("new\0bytes", 9), c.access);
        EXPECT_TRUE(written.ok()) << written.message();
        EXPECT_EQ(written.message(), "");
        EXPECT_EQ(slurp(target), std::string("new\0bytes", 9));
        EXPECT_EQ(modeOf(target), c.expected);
        EXPECT_EQ(names(), std::set<std::string>{"out.txt"});
    }
    ::umask(oldMask);
}

// The rename hook fails with EIO. The old file must stay unchanged, the temporary file must be
// removed, and the message must name the target and give strerror's text.
TEST_F(DurableFile, AFailedRenameLeavesTheOldFileWholeAndNoTemporaryFile)
{
    const std::string target = path("keep.ini");
    put(target, "[S]\nk=1\n");
    files::testing::setRename([](const char*, const char*) {
        errno = EIO;
        return -1;
    });
    const platform::Status written = files::writeFileDurably(target, "[S]\nk=2\n");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.message(), "cannot replace '" + target + "': " + std::strerror(EIO));
    EXPECT_EQ(slurp(target), "[S]\nk=1\n");
    EXPECT_EQ(names(), std::set<std::string>{"keep.ini"});
}

// The suffix hook hands out AAAA… and then BBBB…. The link planted at the first temporary name
// must be neither followed nor removed, so the writer moves on to the second name.
TEST_F(DurableFile, APlantedLinkAtATemporaryNameIsNotFollowed)
{
    const std::string victim = path("victim");
    put(victim, "precious");
    // Someone who could guess the first temporary name planted a link there.
    std::vector<std::string> suffixes = {"AAAAAAAAAAAA", "BBBBBBBBBBBB"};
    files::testing::setTemporarySuffix([&] {
        const std::string next = suffixes.front();
        suffixes.erase(suffixes.begin());
        return next;
    });
    fs::create_symlink(victim, path(".out.raw.AAAAAAAAAAAA"));

    EXPECT_TRUE(files::writeFileDurably(path("out.raw"), "frame").ok());
    EXPECT_EQ(slurp(victim), "precious");
    EXPECT_EQ(slurp(path("out.raw")), "frame");
    EXPECT_TRUE(fs::is_symlink(path(".out.raw.AAAAAAAAAAAA")));
    EXPECT_TRUE(suffixes.empty()); // it moved on to a fresh name
}

// The hook records each rename source. The three writes must use three distinct names of the form
// ".p.ini." plus twelve characters, in the target's own folder.
TEST_F(DurableFile, TemporaryNamesAreUnpredictableAndBesideTheTarget)
{
    std::vector<std::string> temporaries;
    files::testing::setRename([&](const char* from, const char* to) {
        temporaries.push_back(from);
        return std::rename(from, to);
    });
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(files::writeFileDurably(path("p.ini"), "x").ok());
    ASSERT_EQ(temporaries.size(), 3u);
    EXPECT_EQ(std::set<std::string>(temporaries.begin(), temporaries.end()).size(), 3u);
    for (const std::string& name : temporaries) {
        const std::string prefix = path(".p.ini.");
        ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
        // Not the process id or a counter: twelve random letters and digits.
        const std::string suffix = name.substr(prefix.size());
        EXPECT_EQ(suffix.size(), 12u) << name;
        EXPECT_EQ(suffix.find(std::to_string(::getpid())), std::string::npos) << name;
    }
}

// Renaming over the target replaces the link itself with a regular file; the file it pointed to
// keeps its content.
TEST_F(DurableFile, ALinkAtTheTargetIsReplacedNotWrittenThrough)
{
    const std::string victim = path("victim");
    put(victim, "precious");
    ::chmod(victim.c_str(), 0600);
    fs::create_symlink(victim, path("out.raw"));
    EXPECT_TRUE(files::writeFileDurably(path("out.raw"), "frame").ok());
    EXPECT_EQ(slurp(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(path("out.raw")));
    EXPECT_EQ(slurp(path("out.raw")), "frame");
}

// Each refusal message must contain the reason and the quoted target. Afterwards the fifo is still
// a fifo, the folder is still empty and no temporary file remains.
TEST_F(DurableFile, WhatCannotBeReplacedIsRefusedWithTheReason)
{
    fs::create_directory(path("folder"));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    struct Case {
        std::string target;
        std::string reason;
    } const cases[] = {
        {path("folder"), "it is a folder"},
        {path("fifo"), "it is not a regular file"},
        {path("no/such/folder/out.raw"), "cannot create a temporary file beside"},
        {path("folder") + "/", "not a file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const platform::Status written = files::writeFileDurably(c.target, "x");
        ASSERT_FALSE(written.ok());
        EXPECT_NE(written.message().find(c.reason), std::string::npos) << written.message();
        EXPECT_NE(written.message().find("'" + c.target + "'"), std::string::npos)
            << written.message();
    }
    EXPECT_TRUE(fs::is_fifo(path("fifo")));
    EXPECT_TRUE(fs::is_empty(path("folder")));
    EXPECT_EQ(names(), (std::set<std::string>{"fifo", "folder"}));
}

} // namespace
