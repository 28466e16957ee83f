// The login dialog: the administrator view it shows and hides, its mode
// buttons, Enter, Escape and Cancel, and the administrator credential file.
// The dialog is opened the way its modal run opens it (initialisation, then
// shown) and driven through its controls, without a nested event loop; one
// test runs it through the main window's Admin button.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/admin_credential.h"
#include "app/change_password_dlg.h"
#include "app/login_dlg.h"
#include "app/operator_accounts.h"
#include "app/operator_session.h"
#include "app/password_hash.h"
#include "core/event_log.h"
#include "resources/acquisition_ids.h"
#include "resources/admin_default.h"
#include "resources/calibration_ids.h"
#include "resources/change_password_ids.h"
#include "resources/login_ids.h"
#include "resources/main_window_ids.h"
#include "resources/setting_ids.h"
#include "tests/support/main_window_fixture.h"

namespace {

using Login = CLOGIN;

// The admin controls by page, written out here rather than taken from the
// console's own list, so that a wrong id there shows.
using namespace setting_ids;
// Twenty-five setting-page controls. With the three acquisition and six calibration ids below they
// make the 34 that shownAdminControls counts, and the 25/3/6 split per page is what the
// operator-account test expects for a full view.
const std::vector<int> kSettingAdminIds = {kIdCpvCapLabel,
                                           kIdCpvCap,
                                           kIdCpvCapUnit,
                                           kIdCpvToCpvLabel,
                                           kIdCpvToCpv,
                                           kIdCpvToCpvUnit,
                                           kIdCpvRdyLabel,
                                           kIdCpvRdy,
                                           kIdCpvRdyUnit,
                                           kIdSh0Label,
                                           kIdSh0,
                                           kIdSh1Label,
                                           kIdSh1,
                                           kIdSh0Sh1Unit,
                                           kIdElToRdyLabel,
                                           kIdElToRdy,
                                           kIdElToRdyUnit,
                                           kIdGateScanIntervalLabel,
                                           kIdGateScanInterval,
                                           kIdGateScanIntervalUnit,
                                           kIdGateLoopLabel,
                                           kIdGateLoop,
                                           kIdGateLoopUnit,
                                           kIdGateTimingFrame,
                                           kIdChargeTimingFrame};
const std::vector<int> kAcquisitionAdminIds = {acquisition_ids::kIdNormalizationFrame,
                                               acquisition_ids::kIdDisplayShift,
                                               acquisition_ids::kIdNormalization};
// Six calibration-page controls, the last group of the 34.
const std::vector<int> kCalibrationAdminIds = {
    calibration_ids::kIdDarkAverageFrame, calibration_ids::kIdDarkAverage,
    calibration_ids::kIdDarkAverageLabel, calibration_ids::kIdDarkAverageCount,
    calibration_ids::kIdDarkAverageDone,  calibration_ids::kIdAverageBright};

// The console as it starts on a new workstation: the default credential is
// written into the data folder it creates.
MainWindowFixture::Options firstStart()
{
    // The hook runs before the window starts and discards createAtFirstStart's result. Every test
    // therefore begins with the new-install credential on disk, which logInAsAdministrator and the
    // change-offer test rely on.
    MainWindowFixture::Options options;
    options.beforeStart = [](MainWindowFixture&) { (void)AdminCredential::createAtFirstStart(); };
    return options;
}

// Each test gets a fresh fixture window, but login() always returns that window's single dialog.
// Mode, ID and password members therefore carry over from one open() to the next within a test,
// which the reopening tests examine.
class LoginDialog : public ::testing::Test {
protected:
    CLOGIN& login() { return f.window().loginDialog(); }

    // What DoModal does before its loop: initialise, then show.
    void open()
    {
        // Resetting the result first means a result of 1 read later can only come from this
        // opening's own close, not from an earlier one.
        login().setResult(0);
        // Create re-initialises the controls from the dialog's members on every opening. This is
        // why a reopened dialog shows the last exchanged mode and texts.
        login().Create(nullptr);
        login().show();
    }

    bool isOpen() { return login().isVisible(); }
    // Cancel also leaves result 1 in these tests, so this tells a closed dialog from an open one,
    // not a login from a cancel.
    bool closedWithOk() { return !login().isVisible() && login().result() == 1; }

    void type(const QString& id, const QString& password)
    {
        // Texts are set directly rather than typed as keys, so no Enter handling is triggered
        // while filling the edits.
        login().SetDlgItemText(login_ids::kIdID, id);
        login().SetDlgItemText(login_ids::kIdPW, password);
    }

    // How many of the 34 admin controls are shown.
    int shownAdminControls()
    {
        // Sums shown admin controls over the three pages. 34 means the full administrator view, 0
        // means it is hidden, and per-role counts fall in between only per page.
        int shown = 0;
        for (int id : kSettingAdminIds)
            shown += f.window().settingPage().IsItemShown(id) ? 1 : 0;
        for (int id : kAcquisitionAdminIds)
            shown += f.window().acquisitionPage().IsItemShown(id) ? 1 : 0;
        for (int id : kCalibrationAdminIds)
            shown += f.window().calibrationPage().IsItemShown(id) ? 1 : 0;
        return shown;
    }

    void logInAsAdministrator()
    {
        open();
        // The new-install credential, whose ID and password this helper types for every
        // administrator login.
        type("admin", "tobrun");
        login().SendCommand(login_ids::kIdLogin);
        ASSERT_TRUE(closedWithOk());
        // A full view must be restored even when it was already shown, as the second login in the
        // next test checks.
        ASSERT_EQ(shownAdminControls(), 34);
    }

    void pressKey(QWidget* target, int key, bool autoRepeat = false)
    {
        // Press and release are both sent with the same autoRepeat flag. A true flag marks the
        // press as a held-down repeat, which the dialog is expected to ignore.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), autoRepeat);
        // sendEvent delivers synchronously, so the effect of the key is visible as soon as
        // pressKey returns, without running an event loop.
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    }

    void writeCredentialFile(const std::string& text)
    {
        const std::string path = f.hostPath(kAdminCredentialPath).toStdString();
        // Binary mode keeps any "\r\n" in text byte for byte. The temporary stream is flushed and
        // closed at the end of the statement, before chmod runs on the file.
        std::ofstream(path, std::ios::binary) << text;
        ::chmod(path.c_str(), 0600);
    }

    // Each offer to change the new-install password, with the ID it keeps;
    // the operator says "Later" unless a test scripts otherwise.
    std::vector<QString> m_offers;
    // By default every offer is answered with Later, which keeps the new-install password and
    // shows no message box.
    std::function<int(CChangePasswordDlg&)> m_changeAnswer = [](CChangePasswordDlg&) {
        return int(change_password_ids::kIdLater);
    };

    void SetUp() override
    {
        // Replaces the change-password dialog's modal run so that no nested loop blocks the test.
        // Each offer records the dialog's ID, opens the dialog the same way open() does, and
        // returns whatever m_changeAnswer returns as the modal result.
        CChangePasswordDlg::setModalRunner([this](CChangePasswordDlg& dialog) {
            m_offers.push_back(dialog.m_strID);
            dialog.setResult(0);
            dialog.Create(nullptr);
            dialog.show();
            return m_changeAnswer(dialog);
        });
    }
    // Removes the runner before the fixture, which the lambda captures through this, is destroyed.
    void TearDown() override { CChangePasswordDlg::setModalRunner(nullptr); }

    // The fixture is constructed before SetUp runs, so the window and its credential file exist
    // before the change-password runner is installed.
    MainWindowFixture f{firstStart()};
};

TEST_F(LoginDialog, OpensInAdministratorModeWithEmptyEnabledEditsAndTheAdminViewHidden)
{
    EXPECT_EQ(shownAdminControls(), 0);
    open();
    // Checks the title, and that the dialog has neither a close button nor a system menu.
    EXPECT_EQ(login().windowTitle(), "Zelvar Master - Login");
    EXPECT_FALSE(login().windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(login().windowFlags() & Qt::WindowSystemMenuHint);
    // The radio index counts from the administrator button: 0 is administrator mode and 1 is user
    // mode, as the reopening test shows.
    EXPECT_EQ(login().GetCheckedRadio(login_ids::kIdAdministratorMode), 0);
    EXPECT_EQ(login().GetDlgItemText(login_ids::kIdID), "");
    EXPECT_EQ(login().GetDlgItemText(login_ids::kIdPW), "");
    EXPECT_TRUE(login().IsItemEnabled(login_ids::kIdID));
    EXPECT_TRUE(login().IsItemEnabled(login_ids::kIdPW));
    EXPECT_EQ(login().item<QLineEdit>(login_ids::kIdPW)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(login().item<QLineEdit>(login_ids::kIdID)->echoMode(), QLineEdit::Normal);
}

TEST_F(LoginDialog, TheAdministratorShowsTheTimingAndDisplayShiftControlsAndCloses)
{
    logInAsAdministrator();
    // No message box appears, since the change offer is answered with Later through the runner and
    // not through a box.
    EXPECT_TRUE(f.boxes().shown().empty());
    // Only those: the never-shown Transmit Start V Line edit stays hidden,
    // the always-shown exposure period stays shown.
    EXPECT_FALSE(f.window().settingPage().IsItemShown(kIdTransmitStartVLine));
    // kIdExposePeriod is in none of the admin lists; it shows whatever the role.
    EXPECT_TRUE(f.window().settingPage().IsItemShown(kIdExposePeriod));

    // A second administrator login changes nothing visible.
    logInAsAdministrator();
    EXPECT_TRUE(f.boxes().shown().empty());
}

TEST_F(LoginDialog, AWrongIdOrPasswordShowsTheErrorOnceAndKeepsTheDialogAndItsTexts)
{
    // Every pair must fail. IDs and passwords are compared exactly, with letter case kept and no
    // trimming on either side.
    const std::vector<std::pair<QString, QString>> wrong = {
        {"Admin", "tobrun"},  // ID in other letter case
        {"admin ", "tobrun"}, // ID with a trailing blank
        {" admin", "tobrun"}, // ... or a leading one
        {"admin", "Tobrun"},  // password in other letter case
        {"admin", "TOBRUN"},
        {"admin", "tobrun "}, // no trimming of the password either
        {"admin", ""},        // an empty password is simply a wrong one
        {"", ""},
        {"tobrun", "admin"},
    };
    for (const auto& [id, password] : wrong) {
        SCOPED_TRACE(("ID '" + id + "', PW '" + password + "'").toStdString());
        // Clearing per round makes the size-1 check count only this attempt's box.
        f.boxes().clear();
        // After a failure the dialog is still open; reopening still resets the result and
        // re-initialises the controls for the next pair.
        open();
        type(id, password);
        login().SendCommand(login_ids::kIdLogin);
        // Asserted so that indexing element 0 below is skipped when no box was shown.
        ASSERT_EQ(f.boxes().shown().size(), 1u);
        EXPECT_EQ(f.boxes().shown()[0].title, "Zelvar Master - Login Error");
        EXPECT_EQ(f.boxes().shown()[0].text, "\nCheck your ID / PW, please!\n");
        EXPECT_EQ(f.boxes().shown()[0].icon, MessageIcon::None);
        EXPECT_TRUE(isOpen());
        EXPECT_EQ(login().GetDlgItemText(login_ids::kIdID), id);
        EXPECT_EQ(login().GetDlgItemText(login_ids::kIdPW), password);
        EXPECT_EQ(shownAdminControls(), 0);
    }
}

TEST_F(LoginDialog, AdministratorModeEmptiesAndEnablesTheEditsEvenWhenAlreadySelected)
{
    open();
    type("admin", "tob");
    // Administrator mode clears both edits even though it is already the selected mode.
    login().SendCommand(login_ids::kIdAdministratorMode);
    EXPECT_EQ(login().GetDlgItemText(login_ids::kIdID), "");
    EXPECT_EQ(login().GetDlgItemText(login_ids::kIdPW), "");

    // Going to user mode fills and disables the edits. Switching back must empty and re-enable
    // them.
    login().SendCommand(login_ids::kIdUserMode);
    login().SendCommand(login_ids::kIdAdministratorMode);
    EXPECT_EQ(login().GetCheckedRadio(login_ids::kIdAdministratorMode), 0);
    EXPECT_EQ(login().GetDlgItemText(login_ids::kIdID), "");
    EXPECT_EQ(login().GetDlgItemText(login_ids::kIdPW), "");
    EXPECT_TRUE(login().IsItemEnabled(login_ids::kIdID));
    EXPECT_TRUE(login().IsItemEnabled(login_ids::kIdPW));
}

TEST_F(LoginDialog, UserModeFillsAndDisablesTheEditsAndLoginHidesTheAdminView)
{
    logInAsAdministrator();
    open();
    login().SendCommand(login_ids::kIdUserMode);
    // User mode fills fixed texts that no login check uses; the login that follows hides the admin
    // view whatever they hold.
    EXPECT_EQ(login().GetDlgItemText(login_ids::kIdID), "User");
    EXPECT_EQ(login().GetDlgItemText(login_ids::kIdPW), "administrator");
    EXPECT_FALSE(login().IsItemEnabled(login_ids::kIdID));
    EXPECT_FALSE(login().IsItemEnabled(login_ids::kIdPW));
    login().SendCommand(login_ids::kIdLogin);
    EXPECT_TRUE(closedWithOk());
    EXPECT_EQ(shownAdminControls(), 0);
    EXPECT_TRUE(f.window().settingPage().IsItemShown(kIdExposePeriod));

    // Again, with the view already hidden: whatever the edits hold.
    open();
    // The reopened dialog is still in user mode, so the typed texts are ignored and the login
    // succeeds without a box.
    type("anything", "at all");
    login().SendCommand(login_ids::kIdLogin);
    EXPECT_TRUE(closedWithOk());
    EXPECT_EQ(shownAdminControls(), 0);
    EXPECT_TRUE(f.boxes().shown().empty());
}

TEST_F(LoginDialog, ReopeningShowsTheLastExchangedModeAndTextsWithEnabledEdits)
{
    open();
    login().SendCommand(login_ids::kIdUserMode);
    login().SendCommand(login_ids::kIdLogin);
    ASSERT_TRUE(closedWithOk());

    open();
    EXPECT_EQ(login().GetCheckedRadio(login_ids::kIdAdministratorMode), 1);
    EXPECT_EQ(login().GetDlgItemText(login_ids::kIdID), "User");
    EXPECT_EQ(login().GetDlgItemText(login_ids::kIdPW), "administrator");
    // The edits come back enabled even in user mode, because opening enables them instead of
    // restoring the disabled state.
    EXPECT_TRUE(login().IsItemEnabled(login_ids::kIdID));
    EXPECT_TRUE(login().IsItemEnabled(login_ids::kIdPW));

    // A failed attempt, then Cancel: the next opening shows the mode and ID
    // typed last, but no password.
    login().SendCommand(login_ids::kIdAdministratorMode);
    type("admin", "wrong");
    login().SendCommand(login_ids::kIdLogin);
    ASSERT_TRUE(isOpen());
    // Cancel stores the mode and ID but drops the password, so the next opening shows the ID just
    // typed and an empty password.
    login().SendCommand(login_ids::kIdCancel);
    ASSERT_TRUE(closedWithOk());
    open();
    EXPECT_EQ(login().GetCheckedRadio(login_ids::kIdAdministratorMode), 0);
    EXPECT_EQ(login().GetDlgItemText(login_ids::kIdID), "admin");
    EXPECT_EQ(login().GetDlgItemText(login_ids::kIdPW), "");
}

TEST_F(LoginDialog, NobodyLogsInByReopeningTheDialogAfterTheAdministrator)
{
    logInAsAdministrator();
    // After a successful login the password member is emptied, so reopening and pressing Login
    // checks an empty password and fails.
    EXPECT_EQ(login().m_strPW, "");
    open();
    EXPECT_EQ(login().GetCheckedRadio(login_ids::kIdAdministratorMode), 0);
    EXPECT_EQ(login().GetDlgItemText(login_ids::kIdID), "admin");
    EXPECT_EQ(login().GetDlgItemText(login_ids::kIdPW), "");
    login().SendCommand(login_ids::kIdLogin);
    // texts() lists the text of each box shown, so exactly one error box is expected here.
    EXPECT_EQ(f.boxes().texts(), QStringList{"\nCheck your ID / PW, please!\n"});
    EXPECT_TRUE(isOpen());

    // The right password typed and cancelled is not kept either.
    type("admin", "tobrun");
    login().SendCommand(login_ids::kIdCancel);
    ASSERT_TRUE(closedWithOk());
    open();
    EXPECT_EQ(login().GetDlgItemText(login_ids::kIdPW), "");
}

TEST_F(LoginDialog, CancelTakesTheTextsAndClosesWithoutChangingTheView)
{
    logInAsAdministrator();
    open();
    login().SendCommand(login_ids::kIdUserMode);
    // Cancel keeps user mode and the ID in the members but does not apply the mode: the
    // administrator view stays at 34.
    login().SendCommand(login_ids::kIdCancel);
    EXPECT_TRUE(closedWithOk());
    EXPECT_EQ(shownAdminControls(), 34);
    EXPECT_EQ(login().m_nMode, 1);
    EXPECT_EQ(login().m_strID, "User");
    EXPECT_EQ(login().m_strPW, "");

    open();
    login().SendCommand(login_ids::kIdUserMode);
    login().SendCommand(login_ids::kIdLogin);
    open();
    login().SendCommand(login_ids::kIdAdministratorMode);
    type("admin", "tobrun");
    // A correct administrator password followed by Cancel does not authenticate. The view hidden
    // by the user login above stays hidden, and no box appears.
    login().SendCommand(login_ids::kIdCancel);
    EXPECT_TRUE(closedWithOk());
    EXPECT_EQ(shownAdminControls(), 0);
    EXPECT_TRUE(f.boxes().shown().empty());
}

TEST_F(LoginDialog, EscapeAndCloseRequestsDoNothing)
{
    open();
    type("adm", "");
    // Escape on an edit and on the dialog, close() and reject() all leave the dialog open with its
    // typed text.
    pressKey(login().GetDlgItem(login_ids::kIdID), Qt::Key_Escape);
    pressKey(&login(), Qt::Key_Escape);
    login().close();
    login().reject();
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(login().GetDlgItemText(login_ids::kIdID), "adm");
    EXPECT_TRUE(f.boxes().shown().empty());
}

TEST_F(LoginDialog, EnterLogsInOncePerKeyPressFromAnyControl)
{
    open();
    type("admin", "nope");
    QWidget* password = login().GetDlgItem(login_ids::kIdPW);
    // Return and keypad Enter each trigger one login attempt, and each failure adds one box.
    pressKey(password, Qt::Key_Return);
    EXPECT_EQ(f.boxes().shown().size(), 1u);
    pressKey(password, Qt::Key_Enter);
    EXPECT_EQ(f.boxes().shown().size(), 2u);
    // Holding the key down is still one press.
    pressKey(password, Qt::Key_Return, true);
    EXPECT_EQ(f.boxes().shown().size(), 2u);
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(login().GetDlgItemText(login_ids::kIdPW), "nope");

    // On the Cancel button Enter still logs in, and nothing else.
    type("admin", "tobrun");
    // Enter on the Cancel button still runs Login. The correct password closes the dialog with the
    // full view, and a success adds no box.
    pressKey(login().GetDlgItem(login_ids::kIdCancel), Qt::Key_Return);
    EXPECT_TRUE(closedWithOk());
    EXPECT_EQ(shownAdminControls(), 34);
    EXPECT_EQ(f.boxes().shown().size(), 2u);
}

TEST_F(LoginDialog, TheAdminButtonRunsTheDialogModallyUntilALogin)
{
    bool driven = false;
    // A zero-delay single shot runs only once the modal loop started by the Admin command
    // processes events, so the active modal widget is expected to be the login dialog.
    QTimer::singleShot(0, [&] {
        // qobject_cast yields null for any other widget. The ASSERT then ends only this lambda,
        // and the checks after the command still run.
        auto* dialog = qobject_cast<CLOGIN*>(QApplication::activeModalWidget());
        ASSERT_EQ(dialog, &login());
        pressKey(dialog, Qt::Key_Escape);
        EXPECT_TRUE(dialog->isVisible());
        dialog->SetDlgItemText(login_ids::kIdID, "admin");
        dialog->SetDlgItemText(login_ids::kIdPW, "tobrun");
        dialog->SendCommand(login_ids::kIdLogin);
        driven = true;
    });
    // Should the dialog not close, the test fails instead of hanging.
    QTimer rescue;
    rescue.setSingleShot(true);
    // If the dialog never closes, done(99) ends the modal loop after ten seconds. The result check
    // below then fails instead of the test hanging.
    QObject::connect(&rescue, &QTimer::timeout, [&] { login().done(99); });
    rescue.start(10000);

    // This call blocks in the dialog's modal loop until the dialog closes, so driven can only be
    // checked afterwards.
    f.window().SendCommand(main_window_ids::kIdAdmin);
    EXPECT_TRUE(driven);
    EXPECT_EQ(login().result(), 1);
    EXPECT_EQ(shownAdminControls(), 34);
}

// --- the administrator credential file (more in admin_credential_test.cpp) ---

TEST_F(LoginDialog, AChangedCredentialInTheFileIsHonouredAtOnce)
{
    // The file an administrator writes with:
    //   printf '%s%s' "$salt" 'S3cret pass' | sha256sum
    const QByteArray salt = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    // The stored hash is the hex SHA-256 of the salt followed by the password, written in upper
    // case with CRLF line endings. Upper-case hex and CRLF must both be accepted.
    const QByteArray hash =
        QCryptographicHash::hash(salt + "S3cret pass", QCryptographicHash::Sha256).toHex();
    writeCredentialFile("[Login]\r\nID=chief\r\nSalt=" + salt.toStdString()
                        + "\r\nPasswordSha256=" + hash.toUpper().toStdString() + "\r\n");

    // The file replaced after start-up is read at login: the new-install credential now fails with
    // one box, and the new ID succeeds in the same opening.
    open();
    type("admin", "tobrun");
    login().SendCommand(login_ids::kIdLogin);
    EXPECT_EQ(f.boxes().shown().size(), 1u);
    type("chief", "S3cret pass");
    login().SendCommand(login_ids::kIdLogin);
    EXPECT_TRUE(closedWithOk());
    EXPECT_EQ(shownAdminControls(), 34);
}

TEST_F(LoginDialog, ACredentialFileWithoutAValidHashLetsNobodyIn)
{
    // A file with ID and Salt but no PasswordSha256 key refuses even the new-install password,
    // with the usual error.
    writeCredentialFile("[Login]\nID=admin\nSalt=92dc78f09cecbedbd0e1081ca91fde7a\n");
    open();
    type("admin", "tobrun");
    login().SendCommand(login_ids::kIdLogin);
    EXPECT_EQ(f.boxes().texts(), QStringList{"\nCheck your ID / PW, please!\n"});
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(shownAdminControls(), 0);
}

// --- operator accounts ---

TEST_F(LoginDialog, AnAccountLogsInThroughTheSameDialogAndSeesWhatItsRoleAllows)
{
    // One hash serves all four accounts. The third field marks an account as enabled; "gone" is
    // the only one not enabled.
    const QByteArray hash = password_hash::create("pw 1").value();
    OperatorAccounts accounts;
    accounts.add({"rita", OperatorRole::Radiographer, true, hash});
    accounts.add({"sam", OperatorRole::Service, true, hash});
    accounts.add({"ada", OperatorRole::Administrator, true, hash});
    accounts.add({"gone", OperatorRole::Administrator, false, hash});
    ASSERT_TRUE(accounts.save().ok());
    const auto shown = [](Dialog& page, const std::vector<int>& ids) {
        int count = 0;
        for (int id : ids)
            count += page.IsItemShown(id) ? 1 : 0;
        return count;
    };

    struct Case {
        const char* name;
        OperatorRole role;
        int setting, acquisition, calibration; // admin controls shown, by page
        bool pacsSettings;
    };
    // A radiographer sees no admin controls, while service and administrator both see all 34. Only
    // the administrator gets the archive settings entry.
    const Case cases[] = {
        {"rita", OperatorRole::Radiographer, 0, 0, 0, false},
        {"sam", OperatorRole::Service, 25, 3, 6, false},
        {"ada", OperatorRole::Administrator, 25, 3, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each login replaces the current operator without a logout in between.
        open();
        type(c.name, "pw 1");
        login().SendCommand(login_ids::kIdLogin);
        ASSERT_TRUE(closedWithOk());
        EXPECT_TRUE(f.boxes().shown().empty());
        ASSERT_TRUE(f.window().operatorSession().current());
        EXPECT_EQ(f.window().operatorSession().current()->name, c.name);
        EXPECT_EQ(f.window().operatorSession().role(), c.role);
        EXPECT_EQ(shown(f.window().settingPage(), kSettingAdminIds), c.setting);
        EXPECT_EQ(shown(f.window().acquisitionPage(), kAcquisitionAdminIds), c.acquisition);
        EXPECT_EQ(shown(f.window().calibrationPage(), kCalibrationAdminIds), c.calibration);
        EXPECT_EQ(f.window().pacsSettingsEntry()->isVisible(), c.pacsSettings);
    }

    // A disabled account is a wrong password, and changes nothing.
    open();
    type("gone", "pw 1");
    login().SendCommand(login_ids::kIdLogin);
    EXPECT_EQ(f.boxes().texts(), QStringList{"\nCheck your ID / PW, please!\n"});
    EXPECT_TRUE(isOpen());
    // The failed attempt leaves the previous operator, ada, in the session.
    EXPECT_EQ(f.window().operatorSession().current()->name, "ada");

    // The administrator of admin.ini is the administrator still.
    type("admin", "tobrun");
    login().SendCommand(login_ids::kIdLogin);
    ASSERT_TRUE(closedWithOk());
    // The credential-file administrator logs in alongside the accounts and becomes the session's
    // operator under its own ID.
    EXPECT_EQ(f.window().operatorSession().current()->name, "admin");
    EXPECT_EQ(shownAdminControls(), 34);

    // User Mode logs the operator out.
    open();
    login().SendCommand(login_ids::kIdUserMode);
    login().SendCommand(login_ids::kIdLogin);
    // A user-mode login leaves the session with no current operator.
    EXPECT_FALSE(f.window().operatorSession().current());
    EXPECT_EQ(shownAdminControls(), 0);
    // Nor do the archive settings open for nobody, however asked for.
    bool settingsOpened = false;
    // If OnPacsSettings opened a modal dialog, this single shot would fire inside that dialog's
    // loop and close it, setting the flag. processEvents runs the shot in case no dialog opened.
    QTimer::singleShot(0, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            settingsOpened = true;
            dialog->close();
        }
    });
    f.window().OnPacsSettings();
    QCoreApplication::processEvents();
    EXPECT_FALSE(settingsOpened);

    // With accounts but no admin.ini a wrong password is just that.
    std::filesystem::remove(f.hostPath(kAdminCredentialPath).toStdString());
    f.boxes().clear();
    open();
    login().SendCommand(login_ids::kIdAdministratorMode);
    type("rita", "wrong");
    login().SendCommand(login_ids::kIdLogin);
    EXPECT_EQ(f.boxes().texts(), QStringList{"\nCheck your ID / PW, please!\n"});
}

// --- a new install and a workstation without a password ---

TEST_F(LoginDialog, TheNewInstallPasswordOffersItsChangeAtEachLoginUntilChanged)
{
    using namespace change_password_ids;
    logInAsAdministrator();
    // The first administrator login offers the change once, for the ID admin.
    EXPECT_EQ(m_offers, std::vector<QString>{"admin"});
    logInAsAdministrator(); // "Later" keeps it, and the offer comes again
    EXPECT_EQ(m_offers.size(), 2u);
    EXPECT_TRUE(f.boxes().shown().empty());

    // Refused, the dialog stays with a reason; then a good one is written.
    struct Attempt {
        QString password, again, reason;
    };
    // Each attempt is refused with the given reason, and the dialog stays open. The last one is
    // 1025 ASCII characters, i.e. 1025 bytes, one over the limit.
    const std::vector<Attempt> refused = {
        {"", "", "Type the new password in both fields."},
        {"N3w pass", "N3w Pass", "The two passwords differ. Type them again."},
        {"tobrun", "tobrun", "That is the password of a new install. Choose another."},
        {QString(1025, 'x'), QString(1025, 'x'), "The password is longer than 1024 bytes."},
    };
    // This answer replaces the default Later. Inside the change dialog it runs every refused
    // attempt and then a valid one, returning the result of that close as the modal result.
    m_changeAnswer = [&](CChangePasswordDlg& dialog) {
        for (const Attempt& attempt : refused) {
            SCOPED_TRACE(attempt.reason.toStdString());
            f.boxes().clear();
            dialog.SetDlgItemText(kIdNewPassword, attempt.password);
            dialog.SetDlgItemText(kIdConfirmPassword, attempt.again);
            dialog.SendCommand(kIdChange);
            EXPECT_EQ(f.boxes().texts(), QStringList{attempt.reason});
            EXPECT_TRUE(dialog.isVisible());
        }
        f.boxes().clear();
        EXPECT_EQ(dialog.item<QLineEdit>(kIdNewPassword)->echoMode(), QLineEdit::Password);
        dialog.SetDlgItemText(kIdNewPassword, "N3w pass");
        dialog.SetDlgItemText(kIdConfirmPassword, "N3w pass");
        dialog.SendCommand(kIdChange);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.GetDlgItemText(kIdNewPassword), ""); // not kept in the dialog
        return dialog.result();
    };
    // The third login brings the third offer, which this time changes the password.
    logInAsAdministrator();
    EXPECT_EQ(m_offers.size(), 3u);
    EXPECT_TRUE(f.logTexts().contains("Administrator password changed"));
    // The check on the file itself now rejects the new-install password and accepts the new one.
    EXPECT_FALSE(AdminCredential::logIn("admin", "tobrun"));
    EXPECT_TRUE(AdminCredential::logIn("admin", "N3w pass"));

    // With a password of one's own, no more offers.
    open();
    type("admin", "N3w pass");
    login().SendCommand(login_ids::kIdLogin);
    EXPECT_TRUE(closedWithOk());
    // The password has been changed, so this login adds no offer and the count stays at 3.
    EXPECT_EQ(m_offers.size(), 3u);
}

TEST_F(LoginDialog, WithoutACredentialFileTheErrorSaysSoAndNamesTheCommand)
{
    const std::filesystem::path file = f.hostPath(kAdminCredentialPath).toStdString();
    // Without the file, the error names the file and the command that sets a password, and the
    // dialog stays open.
    std::filesystem::remove(file);
    open();
    type("admin", "tobrun");
    login().SendCommand(login_ids::kIdLogin);
    ASSERT_EQ(f.boxes().shown().size(), 1u);
    EXPECT_EQ(f.boxes().shown()[0].title, "Zelvar Master - Login Error");
    const QString text = f.boxes().shown()[0].text;
    EXPECT_TRUE(text.contains("No administrator password is set")) << text.toStdString();
    EXPECT_TRUE(text.contains("C:\\DR_DATA\\admin.ini")) << text.toStdString();
    EXPECT_TRUE(text.contains("vela --set-admin-password")) << text.toStdString();
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(shownAdminControls(), 0);

    // A file that is there but refused is no missing file: the usual words.
    f.boxes().clear();
    // A symlink at the credential path, pointing to a relative target, counts as an existing but
    // refused file. Login is pressed again with the texts still in the edits.
    std::filesystem::create_symlink("elsewhere.ini", file);
    login().SendCommand(login_ids::kIdLogin);
    EXPECT_EQ(f.boxes().texts(), QStringList{"\nCheck your ID / PW, please!\n"});
}

// A login dialog changes the session, and shows the controls, that it was
// handed: never those of the main window it does not know.
TEST_F(LoginDialog, ALoginChangesOnlyTheSessionItWasHanded)
{
    OperatorSession session;
    EventLog log;
    std::vector<std::optional<OperatorRole>> shown;
    // This dialog has its own session, log and callback, where the callback receives the role
    // whose controls should show and nullopt for none. It has no link to the fixture's window.
    CLOGIN dialog(session, log,
                  [&shown](std::optional<OperatorRole> role) { shown.push_back(role); });
    dialog.setResult(0);
    dialog.Create(nullptr);
    dialog.show();
    dialog.SetDlgItemText(login_ids::kIdID, "admin");
    dialog.SetDlgItemText(login_ids::kIdPW, "tobrun");
    dialog.SendCommand(login_ids::kIdLogin);
    EXPECT_EQ(session.role(), OperatorRole::Administrator);
    EXPECT_EQ(shown, (std::vector<std::optional<OperatorRole>>{OperatorRole::Administrator}));
    // The window's own session and admin view are untouched by this dialog's login.
    EXPECT_FALSE(f.window().operatorSession().current().has_value());
    EXPECT_EQ(shownAdminControls(), 0);

    dialog.setResult(0);
    dialog.Create(nullptr);
    dialog.show();
    dialog.SendCommand(login_ids::kIdUserMode);
    dialog.SendCommand(login_ids::kIdLogin);
    EXPECT_FALSE(session.current().has_value());
    ASSERT_EQ(shown.size(), 2u);
    // The user-mode login reports nullopt to the callback and clears the dialog's own session.
    EXPECT_EQ(shown[1], std::nullopt);
}

} // namespace
