// The administrator credential file: what is trusted, what lets nobody in,
// the first start that writes the default, and the upgrade of an old SHA-256
// entry to Argon2id.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/admin_credential.h"
#include "resources/admin_default.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/temporary_drive.h"

namespace fs = std::filesystem;

namespace {

// The file an administrator of an older console wrote with
//   printf '%s%s' "$salt" 'S3cret pass' | sha256sum
std::string oldSha256Entry()
{
    // The salt is fixed, so each call returns the same text and a file can be compared byte for
    // byte with a fresh call.
    const QByteArray salt = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    // Hashes the salt followed by the password, as the shell pipeline in the comment above does;
    // `toHex` gives 64 lower-case hex digits.
    const QByteArray hash =
        QCryptographicHash::hash(salt + "S3cret pass", QCryptographicHash::Sha256).toHex();
    // CRLF line ends and upper-case hex are both used, and the login cases below accept this
    // entry.
    return "[Login]\r\nID=chief\r\nSalt=" + salt.toStdString()
        + "\r\nPasswordSha256=" + hash.toUpper().toStdString() + "\r\n";
}

std::string slurp(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// `lstat` reports a symbolic link's own mode, not its target's. Masking with 07777 keeps the
// permission, setuid, setgid and sticky bits; a failed call leaves the zeroed struct and returns
// 0.
mode_t modeOf(const fs::path& file)
{
    struct stat st = {};
    ::lstat(file.c_str(), &st);
    return st.st_mode & 07777;
}

// Each test gets its own temporary drive C; admin.ini lives in its DR_DATA folder.
class AdminCredentialFile : public ::testing::Test {
protected:
    fs::path dataFolder() const { return m_driveC / "DR_DATA"; }
    fs::path file() const { return dataFolder() / "admin.ini"; }

    // `chmod` runs after writing because the stream creates the file with a mode set by the umask.
    // The default 0600 is the owner-only mode the login accepts.
    void write(const std::string& text, mode_t mode = 0600)
    {
        std::ofstream(file(), std::ios::binary) << text;
        ::chmod(file().c_str(), mode);
    }

    TemporaryDriveC m_drive;
    // Initialised from `m_drive`, which is declared above it and so is built first.
    const fs::path m_driveC = m_drive.path();
};

TEST_F(AdminCredentialFile, OnlyAStartThatCreatesTheDataFolderWritesTheDefault)
{
    // On a fresh drive the data folder does not exist, so this start creates it and writes the
    // default.
    ASSERT_TRUE(AdminCredential::createAtFirstStart().ok());
    EXPECT_EQ(slurp(file()), adminDefaultIni());
    // The default password does not appear in the file; only its hash is stored.
    EXPECT_EQ(slurp(file()).find("tobrun"), std::string::npos);
    EXPECT_EQ(modeOf(file()), 0600);
    EXPECT_TRUE(AdminCredential::logIn("admin", "tobrun"));

    // The folder exists now: a lost file is not quietly replaced by the
    // widely known default.
    fs::remove(file());
    // The call still succeeds but writes nothing, because the folder already exists.
    EXPECT_TRUE(AdminCredential::createAtFirstStart().ok());
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_FALSE(AdminCredential::logIn("admin", "tobrun"));

    // Nor when the folder is there under another letter case.
    fs::remove_all(dataFolder());
    // A folder differing only in letter case counts as an existing data folder: nothing is written
    // into it, and no DR_DATA folder is made beside it.
    fs::create_directory(m_driveC / "dr_data");
    EXPECT_TRUE(AdminCredential::createAtFirstStart().ok());
    EXPECT_TRUE(fs::is_empty(m_driveC / "dr_data"));
    EXPECT_FALSE(fs::exists(dataFolder()));
}

TEST_F(AdminCredentialFile, OnlyATrustedFileWithTheRightIdAndPasswordLetsIn)
{
    const fs::path elsewhere = m_driveC / "elsewhere.ini";
    struct Case {
        const char* name;
        // Runs after the loop has made a fresh, empty data folder.
        std::function<void()> prepare; // in an existing data folder
        QString id;
        QString password;
        bool loggedIn;
        // A piece of text expected on stderr; empty means stderr must stay empty.
        std::string reason; // on stderr
        // Such a case is skipped unless the effective user is root, because only root can `chown`
        // a file to another user.
        bool needsRoot = false;
    };
    // Only the right ID and password in a regular owner-only file, or an old SHA-256 entry with
    // its right password, let in. Links, FIFOs, folders, group- or world-writable modes, another
    // owner and an incomplete entry are each refused with their reason.
    const Case cases[] = {
        {"right ID and password", [&] { write(adminDefaultIni()); }, "admin", "tobrun", true, ""},
        {"wrong password", [&] { write(adminDefaultIni()); }, "admin", "tobrun ", false, ""},
        {"wrong ID", [&] { write(adminDefaultIni()); }, "Admin", "tobrun", false, ""},
        {"old SHA-256 entry", [&] { write(oldSha256Entry(), 0644); }, "chief", "S3cret pass", true,
         ""},
        {"old SHA-256 entry, wrong password", [&] { write(oldSha256Entry()); }, "chief",
         "S3cret Pass", false, ""},
        {"missing in a used folder", [] {}, "admin", "tobrun", false, "admin.ini' is missing"},
        {"dangling symbolic link", [&] { fs::create_symlink(elsewhere, file()); }, "admin",
         "tobrun", false, "is a symbolic link"},
        {"symbolic link to a good file",
         [&] {
             std::ofstream(elsewhere) << adminDefaultIni();
             ::chmod(elsewhere.c_str(), 0600);
             fs::create_symlink(elsewhere, file());
         },
         "admin", "tobrun", false, "is a symbolic link"},
        {"FIFO", [&] { ::mkfifo(file().c_str(), 0600); }, "admin", "tobrun", false,
         "is a FIFO, not a regular file"},
        {"folder", [&] { fs::create_directory(file()); }, "admin", "tobrun", false,
         "is a folder, not a regular file"},
        {"world-writable", [&] { write(adminDefaultIni(), 0666); }, "admin", "tobrun", false,
         "can be changed by other users (mode 0666"},
        {"group-writable", [&] { write(adminDefaultIni(), 0620); }, "admin", "tobrun", false,
         "can be changed by other users (mode 0620"},
        {"owned by another user",
         [&] {
             write(adminDefaultIni());
             ASSERT_EQ(::chown(file().c_str(), 12345, 12345), 0);
         },
         "admin", "tobrun", false, "belongs to user 12345", true},
        {"no valid entry", [&] { write("[Login]\nID=admin\nSalt=x\n"); }, "admin", "tobrun", false,
         "holds no valid [Login] ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::printf("skipped \"%s\": only root can give a file away\n", c.name);
            continue;
        }
        // Each case starts from an empty data folder and no link target, so no case sees another's
        // files.
        fs::remove_all(dataFolder());
        fs::remove(elsewhere);
        fs::create_directory(dataFolder());
        c.prepare();
        // The folder already exists, so this start writes nothing and each case's file stays
        // exactly as prepared.
        ASSERT_TRUE(AdminCredential::createAtFirstStart().ok());

        // Starts at the opposite of the expected result, so a login that never ran fails the
        // check.
        bool loggedIn = !c.loggedIn;
        ::testing::internal::CaptureStderr();
        expectNoWaitOnFifo(file().string(),
                           [&] { loggedIn = bool(AdminCredential::logIn(c.id, c.password)); });
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(loggedIn, c.loggedIn);
        if (c.reason.empty()) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        }
        // Nothing refused is replaced or written through.
        EXPECT_FALSE(fs::exists(elsewhere) && slurp(elsewhere) != adminDefaultIni());
        // A missing file is reported but not created by the login.
        if (c.reason.find("missing") != std::string::npos) {
            EXPECT_FALSE(fs::exists(file()));
        }
    }
}

TEST_F(AdminCredentialFile, AnOldSha256EntryIsRewrittenAsArgon2idAtItsFirstLogin)
{
    fs::create_directory(dataFolder());
    write(oldSha256Entry(), 0644);
    // A wrong password leaves the old entry byte for byte as it was.
    ASSERT_FALSE(AdminCredential::logIn("chief", "wrong"));
    EXPECT_EQ(slurp(file()), oldSha256Entry()); // only the right password upgrades

    ASSERT_TRUE(AdminCredential::logIn("chief", "S3cret pass"));
    const std::string text = slurp(file());
    // The rewritten file uses plain LF line ends, although the old entry used CRLF.
    EXPECT_NE(text.find("ID=chief\n"), std::string::npos) << text;
    EXPECT_NE(text.find("PasswordArgon2id=$argon2id$"), std::string::npos) << text;
    EXPECT_EQ(text.find("PasswordSha256"), std::string::npos) << text;
    // Neither the plain password nor any part of it is written.
    EXPECT_EQ(text.find("S3cret"), std::string::npos) << text;
    // The upgrade also tightens the mode from 0644 to 0600.
    EXPECT_EQ(modeOf(file()), 0600);

    EXPECT_TRUE(AdminCredential::logIn("chief", "S3cret pass"));
    EXPECT_FALSE(AdminCredential::logIn("chief", "S3cret pas"));
    EXPECT_EQ(slurp(file()), text); // an Argon2id entry is left as it is
}

TEST(AdminCredentialText, ParsesOnlyACompleteLoginSection)
{
    // 64 hex digits, the length of a SHA-256 digest in hex.
    const std::string hash(64, 'a');
    const std::string argon2id = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA";
    // Valid texts have a Login section with a non-empty ID and either an argon2id entry or a
    // non-empty salt with a 64-hex-digit digest. Section and key names match in any case, spaces
    // around names and values are trimmed, and other sections may come first. Entries of the
    // argon2i variant, with an overlong trailer, with 63 digits or with a non-hex digit are
    // refused, as is empty text.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"[Login]\nID=admin\nPasswordArgon2id=" + argon2id, true},
        {"[Login]\nID=admin\nSalt=s\nPasswordSha256=" + hash, true},
        {"[login]\n id = admin \nsalt=s\npasswordsha256=" + hash, true}, // names in any case
        {"; comment\n[Other]\nID=x\n[Login]\nID=admin\nSalt=s\nPasswordSha256=" + hash, true},
        {"[Other]\nID=admin\nSalt=s\nPasswordSha256=" + hash, false},
        {"[Login]\nID=\nPasswordArgon2id=" + argon2id, false},
        {"[Login]\nID=admin\nPasswordArgon2id=$argon2i$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA", false},
        {"[Login]\nID=admin\nPasswordArgon2id=" + argon2id + std::string(128, 'A'), false},
        {"[Login]\nID=admin\nSalt=\nPasswordSha256=" + hash, false},
        {"[Login]\nID=admin\nSalt=s\nPasswordSha256=" + hash.substr(1), false},
        {"[Login]\nID=admin\nSalt=s\nPasswordSha256=" + hash.substr(1) + "g", false},
        {"", false},
    };
    for (const auto& [text, valid] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(AdminCredential::parse(QByteArray::fromStdString(text)).has_value(), valid);
    }
    // The compiled-in default is the console's long-standing administrator.
    const std::optional<AdminCredential> builtIn = AdminCredential::parse(adminDefaultIni());
    ASSERT_TRUE(builtIn);
    // The default holds an Argon2id entry, so it is not an old entry.
    EXPECT_FALSE(builtIn->isOldEntry());
    EXPECT_TRUE(builtIn->matches("admin", "tobrun"));
    // Matching is exact: a trailing newline in the password or a trailing space in the ID fails.
    EXPECT_FALSE(builtIn->matches("admin", "tobrun\n"));
    EXPECT_FALSE(builtIn->matches("admin ", "tobrun"));
}

// Entries as crypto_pwhash_str writes them with other limits; the salt and
// hash are a valid pair only for the console's own parameters, which is
// enough: the bounds are checked before the library sees the entry.
TEST(AdminCredentialText, ArgonParametersFarFromTheConsolesAreRefusedWithTheReason)
{
    // A salt and hash shaped as the library writes them, appended after each parameter set.
    const std::string tail = "$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaA";
    struct Case {
        const char* parameters;
        const char* reason; // nullptr: accepted
    };
    // The accepted bounds, as the reasons state: m from 32768 to 262144 KiB, t from 1 to 4, p from
    // 1 to 4. For example, m=4194304 KiB is 4 GiB, 16 times the upper bound. Values that overflow,
    // have a leading zero or a sign, are out of order or lack p fail the form check first.
    const Case cases[] = {
        {"m=65536,t=2,p=1", nullptr}, // what the console writes
        {"m=32768,t=1,p=1", nullptr}, // the cheapest accepted
        {"m=262144,t=4,p=4", nullptr},
        {"m=4194304,t=2,p=1", "memory (m, KiB) 4194304 is outside 32768 to 262144"}, // 4 GiB
        {"m=8,t=2,p=1", "memory (m, KiB) 8 is outside"},
        {"m=65536,t=40,p=1", "iterations (t) 40 is outside 1 to 4"},
        {"m=65536,t=0,p=1", "iterations (t) 0 is outside"},
        {"m=65536,t=2,p=16", "parallelism (p) 16 is outside 1 to 4"},
        {"m=65536,t=2,p=0", "parallelism (p) 0 is outside"},
        {"m=99999999999999999999999,t=2,p=1", "not of the form"},
        {"m=065536,t=2,p=1", "not of the form"},
        {"m=-1,t=2,p=1", "not of the form"},
        {"t=2,m=65536,p=1", "not of the form"},
        {"m=65536,t=2", "not of the form"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters);
        std::string whyNot;
        const std::optional<AdminCredential> credential = AdminCredential::parse(
            QByteArray::fromStdString("[Login]\nID=admin\nPasswordArgon2id=$argon2id$v=19$"
                                      + std::string(c.parameters) + tail + "\n"),
            &whyNot);
        EXPECT_EQ(credential.has_value(), c.reason == nullptr);
        if (c.reason != nullptr) {
            EXPECT_NE(whyNot.find(c.reason), std::string::npos) << whyNot;
        }
    }
    // Version 16 is refused because the entry must start with the v=19 prefix.
    std::string whyNot;
    EXPECT_FALSE(AdminCredential::parse(
        QByteArray::fromStdString(
            "[Login]\nID=admin\nPasswordArgon2id=$argon2id$v=16$m=65536,t=2,p=1" + tail),
        &whyNot));
    EXPECT_NE(whyNot.find("does not start with"), std::string::npos) << whyNot;
}

TEST_F(AdminCredentialFile, APlantedCostlyEntryIsRefusedBeforeAnyHashingAndSaysWhy)
{
    // The default's salt and hash under a 4 GiB, 40-pass cost.
    std::string text = adminDefaultIni();
    const std::string cheap = "m=65536,t=2,p=1";
    // Replaces only the console's cost, so the default's salt and hash stay in place.
    text.replace(text.find(cheap), cheap.size(), "m=4194304,t=40,p=1");
    fs::create_directory(dataFolder());
    write(text);
    ::testing::internal::CaptureStderr();
    const AdminCredential::LoginResult result = AdminCredential::logIn("admin", "tobrun");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result);
    // The file exists but is refused, which is reported apart from a missing file.
    EXPECT_FALSE(result.noCredentialFile);
    EXPECT_NE(err.find("is refused: its Argon2id memory (m, KiB) 4194304"), std::string::npos)
        << err;
}

TEST_F(AdminCredentialFile, ALoginTellsAMissingFileAndTheNewInstallPassword)
{
    fs::create_directory(dataFolder());
    ::testing::internal::CaptureStderr();
    // Stderr is captured only to keep the report of the missing file out of the test's output.
    const AdminCredential::LoginResult missing = AdminCredential::logIn("admin", "tobrun");
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(missing);
    // `noCredentialFile` is set when the data folder exists but admin.ini does not.
    EXPECT_TRUE(missing.noCredentialFile);

    write(adminDefaultIni());
    const AdminCredential::LoginResult newInstall = AdminCredential::logIn("admin", "tobrun");
    EXPECT_TRUE(newInstall);
    EXPECT_TRUE(newInstall.defaultPassword);
    // A wrong password with the file present is not reported as a missing file.
    EXPECT_FALSE(AdminCredential::logIn("admin", "tobrun!").noCredentialFile);

    const std::optional<AdminCredential> own = AdminCredential::create("admin", "tobrun");
    ASSERT_TRUE(own);
    // `create` hashes the password afresh. `isDefault()` is then false, while `logIn` still sets
    // `defaultPassword`, so that flag follows the password typed rather than the stored text.
    write(own->iniText().toStdString()); // the same password, hashed afresh
    EXPECT_FALSE(own->isDefault());
    EXPECT_TRUE(AdminCredential::logIn("admin", "tobrun").defaultPassword);
    write(AdminCredential::create("admin", "N3w pass")->iniText().toStdString());
    EXPECT_FALSE(AdminCredential::logIn("admin", "N3w pass").defaultPassword);
    EXPECT_TRUE(AdminCredential::isDefaultPassword("tobrun"));
    // The comparison is exact: a trailing space makes it not the default.
    EXPECT_FALSE(AdminCredential::isDefaultPassword("tobrun "));
}

} // namespace
