// The operator accounts: the role table's promises, the accounts file (what
// is refused whole, what is trusted) and an account's login.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/operator_accounts.h"
#include "app/password_hash.h"
#include "core/operator_role.h"
#include "tests/support/temporary_drive.h"

namespace fs = std::filesystem;

namespace {

// The eight permissions that the administrator check goes through. A new Permission that is not
// listed here is not checked.
constexpr Permission kEveryPermission[] = {
    Permission::CalibrationCapture,
    Permission::CalibrationDeletion,
    Permission::BpmGeneration,
    Permission::RegisterWrites,
    Permission::ArchiveSettings,
    Permission::ImageQualityMeasurement,
    Permission::Export,
    Permission::AccountManagement,
};

TEST(OperatorRoles, TheAdministratorMayDoEverythingAndOthersLessThanThat)
{
    for (Permission action : kEveryPermission)
        EXPECT_TRUE(roleAllows(OperatorRole::Administrator, action));
    // Patient images leave the console only by those who take them or run it;
    // the detector's set-up is not the radiographer's.
    EXPECT_TRUE(roleAllows(OperatorRole::Radiographer, Permission::Export));
    EXPECT_FALSE(roleAllows(OperatorRole::Radiographer, Permission::RegisterWrites));
    EXPECT_FALSE(roleAllows(OperatorRole::Radiographer, Permission::CalibrationDeletion));
    EXPECT_FALSE(roleAllows(OperatorRole::Service, Permission::Export));
    EXPECT_FALSE(roleAllows(OperatorRole::Service, Permission::ArchiveSettings));
    EXPECT_TRUE(roleAllows(OperatorRole::Service, Permission::BpmGeneration));
    EXPECT_FALSE(roleAllows(OperatorRole::Service, Permission::AccountManagement));

    for (OperatorRole role :
         {OperatorRole::Radiographer, OperatorRole::Administrator, OperatorRole::Service})
        EXPECT_EQ(roleFromName(roleName(role)), role);
    // The match is case-sensitive: the file uses the lower-case words, as the cases below also
    // show.
    EXPECT_EQ(roleFromName("Administrator"), std::nullopt); // the file's words, exactly
    EXPECT_EQ(roleFromName(""), std::nullopt);
}

// One password hash for the whole file; hashing costs 60 ms each.
const QByteArray& hashOfSecret()
{
    // A function-local static, so the slow hash is made once, on first use, and shared by every
    // account() call in every test.
    static const QByteArray hash = password_hash::create("S3cret pass").value();
    return hash;
}

std::string account(const std::string& name, const std::string& role, const std::string& enabled)
{
    // Builds one INI section. account("bob", "service", "1") gives
    // "[bob]\nRole=service\nEnabled=1\nPasswordArgon2id=" followed by the shared hash and "\n".
    return "[" + name + "]\nRole=" + role + "\nEnabled=" + enabled
        + "\nPasswordArgon2id=" + hashOfSecret().toStdString() + "\n";
}

TEST(OperatorAccountsText, ReadsBackWhatItWritesAndRefusesAFileWithOneBadEntryWhole)
{
    std::string whyNot;
    // The line starting with ';' is skipped; the two accounts come back in file order.
    const std::optional<OperatorAccounts> read = OperatorAccounts::parse(
        QByteArray::fromStdString("; comment\n" + account("alice", "radiographer", "1")
                                  + account("svc.eng_2", "service", "0")),
        whyNot);
    ASSERT_TRUE(read) << whyNot;
    ASSERT_EQ(read->all().size(), 2u);
    EXPECT_EQ(read->all()[1].name, "svc.eng_2");
    EXPECT_EQ(read->all()[1].role, OperatorRole::Service);
    EXPECT_FALSE(read->all()[1].enabled);
    // Parsing the written text again must give the same text, so saving is stable across loads.
    const std::optional<OperatorAccounts> again = OperatorAccounts::parse(read->iniText(), whyNot);
    ASSERT_TRUE(again) << whyNot;
    EXPECT_EQ(again->iniText(), read->iniText());

    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    };
    // A well-formed Argon2id hash whose memory cost parse refuses, with a reason that mentions
    // memory.
    const std::string costly = "[bob]\nRole=service\nEnabled=1\nPasswordArgon2id=$argon2id$v=19$m="
                               "4194304,t=2,p=1$c2FsdA$aGFzaA\n";
    // Each bad entry follows a valid alice entry, so a single bad entry must fail the whole parse
    // rather than only drop that entry.
    const Case refused[] = {
        {"unknown role", account("bob", "root", "1"), "no Role"},
        {"role in other case", account("bob", "Service", "1"), "no Role"},
        {"enabled neither 0 nor 1", account("bob", "service", "yes"), "no Enabled"},
        {"no hash", "[bob]\nRole=service\nEnabled=1\n", "no PasswordArgon2id"},
        {"a costly hash", costly, "memory"},
        {"a name with a blank", account("bo b", "service", "1"), "not an account name"},
        {"a name too long", account(std::string(33, 'b'), "service", "1"), "not an account name"},
        {"a name twice", account("bob", "service", "1") + account("BOB", "radiographer", "1"),
         "comes twice"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // Cleared so that the reason found comes from this case and not from an earlier one.
        whyNot.clear();
        EXPECT_FALSE(OperatorAccounts::parse(
            QByteArray::fromStdString(account("alice", "radiographer", "1") + c.text), whyNot));
        EXPECT_NE(whyNot.find(c.reason), std::string::npos) << whyNot;
    }
}

class OperatorAccountsFile : public ::testing::Test {
protected:
    fs::path file() const { return m_drive.path() / "DR_DATA" / "Accounts.ini"; }
    // Creates the folder, writes the bytes, then sets `mode` exactly with chmod, whatever the
    // umask is. The default is 0600.
    void write(const std::string& text, mode_t mode = 0600)
    {
        fs::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary) << text;
        ::chmod(file().c_str(), mode);
    }
    TemporaryDriveC m_drive;
};

TEST_F(OperatorAccountsFile, AMissingFileIsNoAccountsAndAnUnsafeOneIsRefused)
{
    OperatorAccounts::Read read = OperatorAccounts::read();
    ASSERT_TRUE(read.accounts);
    // A missing file is not an error: `accounts` is present but empty, and `missing` is set.
    EXPECT_TRUE(read.missing);
    EXPECT_TRUE(read.accounts->all().empty());

    // 0620 lets the group write the file, and read refuses it with that reason.
    write(account("alice", "radiographer", "1"), 0620);
    read = OperatorAccounts::read();
    EXPECT_FALSE(read.accounts);
    EXPECT_NE(read.whyNot.find("can be changed by other users"), std::string::npos) << read.whyNot;

    fs::remove(file());
    write(account("alice", "radiographer", "1"));
    fs::rename(file(), file().string() + ".real");
    // A symbolic link to a properly owned 0600 file is also refused. `missing` stays false because
    // a file is there.
    fs::create_symlink(file().string() + ".real", file());
    read = OperatorAccounts::read();
    EXPECT_FALSE(read.accounts);
    EXPECT_FALSE(read.missing);
}

TEST_F(OperatorAccountsFile, SavesOwnerOnlyAndOnlyAnEnabledAccountWithItsPasswordLogsIn)
{
    OperatorAccounts accounts;
    accounts.add({"alice", OperatorRole::Radiographer, true, hashOfSecret()});
    accounts.add({"bob", OperatorRole::Service, false, hashOfSecret()});
    fs::create_directories(file().parent_path());
    ::umask(0);
    ASSERT_TRUE(accounts.save().ok());
    ::umask(022);
    struct stat st = {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // Masks off the file-type bits before comparing the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const OperatorAccounts::Read read = OperatorAccounts::read();
    ASSERT_TRUE(read.accounts) << read.whyNot;
    const std::optional<OperatorAccount> alice = read.accounts->logIn("alice", "S3cret pass");
    ASSERT_TRUE(alice);
    EXPECT_EQ(alice->role, OperatorRole::Radiographer);
    EXPECT_FALSE(read.accounts->logIn("alice", "S3cret pas"));
    // Login matches names with case, even though the duplicate check ignores case.
    EXPECT_FALSE(read.accounts->logIn("Alice", "S3cret pass"));
    EXPECT_FALSE(read.accounts->logIn("bob", "S3cret pass")); // disabled
    EXPECT_FALSE(read.accounts->logIn("carol", "S3cret pass"));
}

} // namespace
