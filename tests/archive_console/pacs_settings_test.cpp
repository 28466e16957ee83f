// The archive settings dialog: the settings in force shown (defaults from a
// missing file, which stays missing until Save), host and port refused with a
// message box, Save writing the file and putting it in force, the window
// menu entry for administrators only; and against a real archive, "Test
// connection" logging the archive's answer off the GUI thread.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "app/admin_controls.h"
#include "archive_console/pacs_settings_dlg.h"
#include "export_test_support.h"
#include "fixture_state.h"
#include "resources/pacs_settings_dlg_ids.h"
#include "tests/detector/link_test_support.h"

using namespace export_test;
using namespace pacs_settings_dlg_ids;
using namespace std::chrono_literals;

namespace {

std::filesystem::path settingsFile()
{
    // Host-side location of the archive settings file; the tests check whether it exists to know
    // whether Save or anything else wrote it.
    return paths::toHostPath(archive::kArchiveSettingsPath);
}

std::string readText(const std::filesystem::path& path)
{
    // Reads the whole file into one string so the tests can search it for complete "Key=value\n"
    // lines.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets a temporary drive C, scripted message boxes and file dialogs, an event log shown
// in a table, a started archive link and a created dialog. The data folder is made before the link
// starts and the dialog is created, so both see it while the settings file itself is still
// missing.
class ArchiveSettingsDialog : public ::testing::Test {
protected:
    ArchiveSettingsDialog()
    {
        log.Attach(&logList);
        std::filesystem::create_directories(drive.path() / "DR_DATA");
        link.Start();
        dialog.Create(nullptr);
    }

    void type(const QString& host, const QString& port)
    {
        // Fills only the host and port fields; the other fields keep whatever the dialog or an
        // earlier step put there.
        dialog.SetDlgItemText(kIdHost, host);
        dialog.SetDlgItemText(kIdPort, port);
    }

    // Members are built in this order and destroyed in reverse: the drive outlives everything, the
    // log exists before the link that is built with it, and the link exists before the dialog that
    // is built with it.
    TemporaryDriveC drive;
    ScopedScriptedServices services;
    QTableWidget logList;
    EventLogList log;
    ArchiveLink link{log};
    CPacsSettingsDlg dialog{link};
};

TEST_F(ArchiveSettingsDialog, AMissingFileShowsTheDefaultsAndStaysMissingUntilSaved)
{
    EXPECT_EQ(dialog.GetDlgItemText(kIdHost), "");
    EXPECT_EQ(dialog.GetDlgItemText(kIdPort), "104");
    EXPECT_EQ(dialog.GetDlgItemText(kIdCallingAeTitle), "ZELVAR_MASTER");
    EXPECT_EQ(dialog.GetDlgItemText(kIdTimeout), "30");
    EXPECT_EQ(dialog.GetDlgItemText(kIdPixelSpacing), "0.14");
    EXPECT_EQ(dialog.GetDlgItemText(kIdUidRoot), archive::kDefaultUidRoot);
    EXPECT_FALSE(dialog.IsChecked(kIdAutoSend));
    dialog.SendCommand(kIdCancel);
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
    // Nothing to send: no queue either.
    EXPECT_FALSE(std::filesystem::exists(paths::toHostPath(archive::kSendQueueFolder)));
}

TEST_F(ArchiveSettingsDialog, RefusesWhatTheFileCannotHoldWithAMessageBox)
{
    // Each case spoils one field and gives a fragment the single message box must contain.
    const struct {
        const char* name;
        QString host, port, calledAe;
        const char* said;
    } cases[] = {
        {"a host with a space", "pacs server", "104", "PACS", "host name or an IP address"},
        {"a host with a slash", "pacs/1", "104", "PACS", "host name or an IP address"},
        {"port 0", "pacs", "0", "PACS", "number from 1 to 65535"},
        {"port 65536", "pacs", "65536", "PACS", "number from 1 to 65535"},
        {"a port that is no number", "pacs", "104x", "PACS", "number from 1 to 65535"},
        {"no port", "pacs", "", "PACS", "number from 1 to 65535"},
        {"an AE title over 16 characters", "pacs", "104", "SEVENTEEN_LETTERS", "CalledAETitle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first makes the count of 1 refer to this case's box alone.
        services.boxes().clear();
        type(c.host, c.port);
        dialog.SetDlgItemText(kIdCalledAeTitle, c.calledAe);
        dialog.SendCommand(kIdSave);
        ASSERT_EQ(services.boxes().texts().size(), 1);
        EXPECT_TRUE(services.boxes().texts()[0].contains(c.said))
            << services.boxes().texts()[0].toStdString();
        // Test connection refuses the same host and port before any network step.
        if (c.calledAe == "PACS") {
            dialog.SendCommand(kIdTestConnection);
            // The second box is the refusal from Test connection, and no test is left running.
            EXPECT_EQ(services.boxes().texts().size(), 2);
            EXPECT_FALSE(link.IsTesting());
        }
    }
    // After all seven refusals, nothing has been written and the settings in force still have the
    // default empty host.
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
    EXPECT_EQ(link.settings().pacs.host, "");
}

TEST_F(ArchiveSettingsDialog, SaveWritesTheFileAndPutsTheSettingsInForce)
{
    type(" 127.0.0.1 ", "4242");
    dialog.SetDlgItemText(kIdCalledAeTitle, "ORTHANC");
    dialog.SetDlgItemText(kIdTimeout, "5");
    dialog.SetDlgItemText(kIdPixelSpacing, "0.139");
    dialog.SetCheck(kIdAutoSend, true);
    dialog.SendCommand(kIdSave);
    EXPECT_TRUE(services.boxes().shown().empty())
        << services.boxes().texts().join("|").toStdString();

    const std::string text = readText(settingsFile());
    for (const char* line : {"Host=127.0.0.1\n", "Port=4242\n", "CalledAETitle=ORTHANC\n",
                             "TimeoutSeconds=5\n", "AutoSend=1\n", "PixelSpacingMm=0.139\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    EXPECT_EQ(link.settings().pacs.port, 4242);
    EXPECT_TRUE(link.settings().autoSend);
    EXPECT_EQ(logTexts(log).front(), "Archive settings saved.");
    // Automatic sending needs the queue from now on.
    EXPECT_NE(link.queue(), nullptr);
    EXPECT_TRUE(link.IsSending());
}

TEST_F(ArchiveSettingsDialog, TlsIsSavedOnlyWithACaToVerifyTheArchiveBy)
{
    // TLS starts off, while peer verification starts on.
    EXPECT_FALSE(dialog.IsChecked(kIdTls));
    EXPECT_TRUE(dialog.IsChecked(kIdTlsVerifyPeer)); // on unless turned off
    type("127.0.0.1", "2762");
    dialog.SetDlgItemText(kIdCalledAeTitle, "ORTHANC");
    dialog.SetCheck(kIdTls, true);
    dialog.SetDlgItemText(kIdTlsCertificate, "C:\\DR_DATA\\TLS\\console.pem");
    dialog.SetDlgItemText(kIdTlsPrivateKey, "C:\\DR_DATA\\TLS\\console.key");
    dialog.SendCommand(kIdSave);
    // With TLS on but no trusted CA, Save refuses with exactly one box and writes nothing.
    ASSERT_EQ(services.boxes().texts().size(), 1);
    EXPECT_TRUE(services.boxes().texts()[0].contains("no trusted CA"))
        << services.boxes().texts()[0].toStdString();
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));

    dialog.SetDlgItemText(kIdTlsTrustedCa, "C:\\DR_DATA\\TLS\\ca.pem");
    dialog.SendCommand(kIdSave);
    // The count stays 1: the second Save, now with a CA, shows no new box.
    EXPECT_EQ(services.boxes().texts().size(), 1);
    const std::string text = readText(settingsFile());
    for (const char* line : {"TLS=1\n", "TLSCertificate=C:\\DR_DATA\\TLS\\console.pem\n",
                             "TLSPrivateKey=C:\\DR_DATA\\TLS\\console.key\n",
                             "TLSTrustedCA=C:\\DR_DATA\\TLS\\ca.pem\n", "TLSVerifyPeer=1\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    EXPECT_TRUE(link.settings().pacs.tls.enabled);

    // The files are looked for where the console's own path texts lead.
    dialog.Create(nullptr);
    dialog.SendCommand(kIdTestConnection);
    // The button comes back enabled only when the background test has ended; pumping events lets
    // its result reach the dialog.
    ASSERT_TRUE(pumpUntil([&] { return dialog.IsItemEnabled(kIdTestConnection); }, 10s));
    const std::string where = paths::toHostPath("C:\\DR_DATA\\TLS\\console.pem").string();
    EXPECT_TRUE(logTexts(log).front().contains(QString::fromStdString(where + " does not exist")))
        << logTexts(log).front().toStdString();
}

TEST(ArchiveSettingsEntry, IsInTheWindowMenuForAdministratorsOnly)
{
    // Both entries start hidden and follow showAdminControls each way; each entry is checked on
    // its own.
    MainWindowFixture f;
    // The archive's settings and the worklist's beside them.
    for (QAction* entry : {f.window().pacsSettingsEntry(), f.window().worklistSettingsEntry()}) {
        ASSERT_NE(entry, nullptr);
        SCOPED_TRACE(entry->text().toStdString());
        EXPECT_FALSE(entry->isVisible());
        showAdminControls(f.window(), true);
        EXPECT_TRUE(entry->isVisible());
        showAdminControls(f.window(), false);
        EXPECT_FALSE(entry->isVisible());
    }
}

// Against the shared Orthanc of the archive tests.
class PacsTestConnection : public ArchiveSettingsDialog {
protected:
    void SetUp() override
    {
        // If the shared Orthanc cannot be reached, FAIL ends SetUp with its reason and the test
        // fails rather than being skipped.
        std::string why;
        if (!orthanc_test::sharedOrthanc(ports, why))
            FAIL() << why;
    }
    orthanc_test::OrthancPorts ports;
};

TEST_F(PacsTestConnection, LogsTheArchivesAnswerWithinTheTimeOut)
{
    // The archive's DICOM port should answer the echo; a port known to be closed should not
    // answer.
    const struct {
        const char* name;
        std::uint16_t port;
        const char* logged;
    } cases[] = {
        {"the archive", ports.dicom, "answers (C-ECHO)"},
        {"a closed port", archive_test::closedPort(), "does not answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        type("127.0.0.1", QString::number(c.port));
        dialog.SetDlgItemText(kIdCalledAeTitle, "ORTHANC");
        // A 3-second timeout against a 4-second limit: even the closed port must give up within
        // the timeout plus one second.
        dialog.SetDlgItemText(kIdTimeout, "3");
        const auto started = std::chrono::steady_clock::now();
        dialog.SendCommand(kIdTestConnection);
        // SendCommand has already returned while the test is still running, which shows it runs
        // off the GUI thread.
        EXPECT_FALSE(dialog.IsItemEnabled(kIdTestConnection)); // while it runs
        ASSERT_TRUE(pumpUntil([&] { return dialog.IsItemEnabled(kIdTestConnection); }, 10s));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
        EXPECT_TRUE(logTexts(log).front().contains(c.logged))
            << logTexts(log).front().toStdString();
        EXPECT_TRUE(logTexts(log).front().contains("ORTHANC@127.0.0.1:" + QString::number(c.port)));
    }
    // Testing saves nothing.
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
}

} // namespace
