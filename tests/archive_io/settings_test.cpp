// The archive settings file and archive addresses: what is read, what odd
// text does, and that what is written reads back the same.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "archive_io/archive_settings.h"
#include "test_support.h"

using namespace archive_test;

namespace {

// Writes the text as given, with no line-end translation, so CR LF and a byte-order mark reach the
// reader as written.
void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

TEST(ArchiveSettings, AMissingFileGivesTheDefaults)
{
    ScratchFolder folder;
    archive::ArchiveSettings settings;
    std::vector<std::string> warnings;
    // A missing file is not an error; the settings keep their defaults and no warning is given.
    ASSERT_TRUE(archive::readArchiveSettings(folder / "Archive.ini", settings, warnings).ok());
    EXPECT_TRUE(warnings.empty());
    EXPECT_TRUE(settings.pacs.host.empty()); // nothing is sent until an archive is set
    EXPECT_EQ(settings.pacs.callingAeTitle, "ZELVAR_MASTER");
    EXPECT_EQ(settings.uidRoot, archive::kDefaultUidRoot);
    EXPECT_FALSE(settings.autoSend);
}

TEST(ArchiveSettings, WrittenSettingsReadBackTheSame)
{
    ScratchFolder folder;
    archive::ArchiveSettings written;
    // In order: host, port, called AE title, calling AE title and time-out in seconds, as the
    // reads below check.
    written.pacs = {"pacs.example", 11112, "MAIN_PACS", "WARD7", 45};
    written.autoSend = true;
    written.intent = archive::PresentationIntent::ForProcessing;
    written.pixelSpacingMm = 0.139;
    written.panelOrientation = "R\\H";
    written.uidRoot = "1.2.826.0.1.99";
    // In order: enabled, certificate, private key, trusted CA and verify peer. The backslashes and
    // the blank in the paths must come back unchanged.
    written.pacs.tls = {true, "C:\\DR_DATA\\TLS\\console.pem", "/etc/vela/console key.pem",
                        "ca.pem", false};
    ASSERT_TRUE(archive::writeArchiveSettings(folder / "Archive.ini", written).ok());
    archive::ArchiveSettings read;
    std::vector<std::string> warnings;
    ASSERT_TRUE(archive::readArchiveSettings(folder / "Archive.ini", read, warnings).ok());
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(read.pacs.host, "pacs.example");
    EXPECT_EQ(read.pacs.port, 11112);
    EXPECT_EQ(read.pacs.calledAeTitle, "MAIN_PACS");
    EXPECT_EQ(read.pacs.callingAeTitle, "WARD7");
    EXPECT_EQ(read.pacs.timeoutSeconds, 45);
    EXPECT_TRUE(read.autoSend);
    EXPECT_EQ(read.intent, archive::PresentationIntent::ForProcessing);
    EXPECT_DOUBLE_EQ(read.pixelSpacingMm, 0.139);
    EXPECT_EQ(read.panelOrientation, "R\\H");
    EXPECT_EQ(read.uidRoot, "1.2.826.0.1.99");
    EXPECT_TRUE(read.pacs.tls.enabled);
    EXPECT_EQ(read.pacs.tls.certificate, "C:\\DR_DATA\\TLS\\console.pem");
    EXPECT_EQ(read.pacs.tls.privateKey, "/etc/vela/console key.pem");
    EXPECT_EQ(read.pacs.tls.trustedCa, "ca.pem");
    EXPECT_FALSE(read.pacs.tls.verifyPeer);

    // TLS that would verify the archive with no CA to verify it by is not kept.
    archive::ArchiveSettings noCa = written;
    noCa.pacs.tls.verifyPeer = true;
    noCa.pacs.tls.trustedCa.clear();
    // The refused write leaves the earlier file as it was, as the read below shows.
    const archive::Status refused = archive::writeArchiveSettings(folder / "Archive.ini", noCa);
    EXPECT_NE(refused.message().find("no trusted CA"), std::string::npos) << refused.message();
    ASSERT_TRUE(archive::readArchiveSettings(folder / "Archive.ini", read, warnings).ok());
    EXPECT_EQ(read.pacs.tls.trustedCa, "ca.pem");

    written.uidRoot = "1.2.3.4.5.6.7.8.9.10.11.12"; // too long to be a root
    EXPECT_FALSE(archive::writeArchiveSettings(folder / "Archive.ini", written).ok());
    ASSERT_TRUE(archive::readArchiveSettings(folder / "Archive.ini", read, warnings).ok());
    EXPECT_EQ(read.uidRoot, "1.2.826.0.1.99"); // the file was kept
}

TEST(ArchiveSettings, OddTextKeepsTheDefaultsAndSaysWhere)
{
    ScratchFolder folder;
    // Each bad line is skipped with a warning and its default kept, and reading goes on to the end
    // of the file.
    writeText(folder / "Archive.ini",
              "; comment\r\n"
              "[other]\n"
              "Host=elsewhere\n"      // another section's key is not ours
              "[ archive ]\n"         // names match without case or blanks
              "host = 127.0.0.1 \r\n" // CR LF line ends and blanks are fine
              "Port=70000\n"          // line 6: out of range
              "CalledAETitle=A\\B\n"  // line 7: backslash
              "TimeoutSeconds=ten\n"  // line 8: not a number
              "AutoSend=yes\n"        // line 9: only 0 or 1
              "PixelSpacingMm=-1\n"   // line 10
              "UidRoot=1.2.3.x\n"     // line 11
              "Colour=blue\n"         // line 12: unknown key
              "just words\n"          // line 13
              "[broken\n"             // line 14
              "PresentationIntent=for processing\n"
              "PanelOrientation=L\\L\n"); // line 16: one axis twice
    archive::ArchiveSettings settings;
    std::vector<std::string> warnings;
    // Odd text is still ok(); the warnings alone report it.
    ASSERT_TRUE(archive::readArchiveSettings(folder / "Archive.ini", settings, warnings).ok());
    EXPECT_EQ(settings.pacs.host, "127.0.0.1");
    // 70000 is out of range, so the port stays at its default of 104.
    EXPECT_EQ(settings.pacs.port, 104);
    EXPECT_EQ(settings.pacs.calledAeTitle, "");
    EXPECT_EQ(settings.pacs.timeoutSeconds, 30);
    EXPECT_FALSE(settings.autoSend);
    EXPECT_DOUBLE_EQ(settings.pixelSpacingMm, 0.14);
    EXPECT_EQ(settings.uidRoot, archive::kDefaultUidRoot);
    EXPECT_EQ(settings.intent, archive::PresentationIntent::ForProcessing);
    EXPECT_EQ(settings.panelOrientation, "L\\F");
    ASSERT_EQ(warnings.size(), 10u);
    const int lines[] = {6, 7, 8, 9, 10, 11, 12, 13, 14, 16};
    for (std::size_t i = 0; i < warnings.size(); ++i)
        EXPECT_NE(warnings[i].find("Archive.ini line " + std::to_string(lines[i]) + ":"),
                  std::string::npos)
            << warnings[i];
}

// A byte-order mark, as editors on the console's original platform write,
// is not part of the first line; a time-out past two minutes is refused, as
// it also bounds how long a closing console waits for the archive.
TEST(ArchiveSettings, AByteOrderMarkIsReadAndTheTimeOutIsCapped)
{
    ScratchFolder folder;
    const struct {
        const char* name;
        std::string text;
        int timeout;
        std::size_t warnings;
    } cases[] = {
        {"bom", "\xEF\xBB\xBF[Archive]\r\nHost=pacs.example\r\nTimeoutSeconds=120\r\n", 120, 0},
        {"bom only on a key line", "\xEF\xBB\xBF; note\n[Archive]\nHost=pacs.example\n", 30, 0},
        {"past the cap", "[Archive]\nHost=pacs.example\nTimeoutSeconds=121\n", 30, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(folder / "Archive.ini", c.text);
        archive::ArchiveSettings settings;
        std::vector<std::string> warnings;
        ASSERT_TRUE(archive::readArchiveSettings(folder / "Archive.ini", settings, warnings).ok());
        EXPECT_EQ(settings.pacs.host, "pacs.example");
        EXPECT_EQ(settings.pacs.timeoutSeconds, c.timeout);
        EXPECT_EQ(warnings.size(), c.warnings);
    }
    archive::ArchiveSettings settings;
    settings.pacs = {"pacs.example", 104, "PACS", "ZELVAR_MASTER", 121};
    // The cap holds on writing and on checking a connection as well as on reading.
    EXPECT_FALSE(archive::writeArchiveSettings(folder / "Archive.ini", settings).ok());
    EXPECT_FALSE(archive::checkPacsConnection(settings.pacs).ok());
}

TEST(ArchiveSettings, AFileThatIsNotSettingsIsAnErrorAndChangesNothing)
{
    ScratchFolder folder;
    // 70 KiB of text is refused as a settings file.
    writeText(folder / "big.ini", std::string(70 * 1024, 'x'));
    fs::create_directory(folder / "folder.ini");
    ASSERT_EQ(::mkfifo((folder / "fifo.ini").c_str(), 0600), 0); // must not wait for a writer
    for (const char* name : {"big.ini", "folder.ini", "fifo.ini"}) {
        archive::ArchiveSettings settings;
        // A value to show that a failed read leaves the settings as they were.
        settings.pacs.host = "kept";
        std::vector<std::string> warnings;
        const archive::Status status =
            archive::readArchiveSettings(folder / name, settings, warnings);
        EXPECT_FALSE(status.ok()) << name;
        // The message names the file, so the user can tell which one was refused.
        EXPECT_NE(status.message().find(name), std::string::npos) << status.message();
        EXPECT_EQ(settings.pacs.host, "kept");
    }
}

TEST(PacsAddress, OnlyAetAtHostColonPortIsTaken)
{
    archive::PacsConnection connection;
    ASSERT_TRUE(archive::parsePacsAddress("ORTHANC@127.0.0.1:4242", connection).ok());
    EXPECT_EQ(connection.calledAeTitle, "ORTHANC");
    EXPECT_EQ(connection.host, "127.0.0.1");
    EXPECT_EQ(connection.port, 4242);
    EXPECT_EQ(archive::describe(connection), "ORTHANC@127.0.0.1:4242");
    // Each lacks a part, gives a port outside 1 to 65535 or with trailing text, has a 17-character
    // AE title, a backslash, or a blank in the host.
    const char* refused[] = {"",
                             "ORTHANC",
                             "ORTHANC@127.0.0.1",
                             "@127.0.0.1:4242",
                             "ORTHANC@:4242",
                             "ORTHANC@127.0.0.1:",
                             "ORTHANC@127.0.0.1:0",
                             "ORTHANC@127.0.0.1:65536",
                             "ORTHANC@127.0.0.1:42x",
                             "SEVENTEEN_LETTERS@127.0.0.1:4242",
                             "A\\B@127.0.0.1:4242",
                             "ORTHANC@bad host:4242"};
    for (const char* address : refused) {
        // A fresh connection for each address; a refused parse must leave the host empty.
        archive::PacsConnection unchanged;
        EXPECT_FALSE(archive::parsePacsAddress(address, unchanged).ok()) << address;
        EXPECT_TRUE(unchanged.host.empty()) << address;
    }
}

} // namespace
