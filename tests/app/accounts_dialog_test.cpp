// The administrator's Accounts dialog: its window menu entry, and add,
// disable, enable and reset as "vela --user" does them, with refusals told.
// The dialog is driven through its controls, without a nested event loop.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>

#include "app/accounts_dlg.h"
#include "app/admin_controls.h"
#include "app/admin_credential.h"
#include "app/operator_accounts.h"
#include "tests/support/main_window_fixture.h"

namespace {

// Each test gets a fresh main window fixture whose start hook writes the default administrator
// credential, and an Accounts dialog on that window's event log. Members are built in declaration
// order, so `f` exists before `dialog` is constructed from it.
class AccountsDialogTest : public ::testing::Test {
protected:
    // The accounts in the file now.
    static OperatorAccounts stored()
    {
        // Reads the accounts file afresh on each call, so checks see what reached the file, not
        // what the dialog holds. A failed read records a test failure with its reason and yields
        // an empty account set.
        OperatorAccounts::Read read = OperatorAccounts::read();
        EXPECT_TRUE(read.accounts) << read.whyNot;
        return read.accounts.value_or(OperatorAccounts());
    }

    // Both fields are set because the dialog compares them; the "passwords differ" refusal below
    // depends on that.
    void typePasswords(const QString& password, const QString& again)
    {
        dialog.passwordEdit()->setText(password);
        dialog.againEdit()->setText(again);
    }

    // The options are built by a lambda that is called at once, because the fixture takes them
    // when it is constructed.
    MainWindowFixture f{[] {
        MainWindowFixture::Options options;
        options.beforeStart = [](MainWindowFixture&) {
            (void)AdminCredential::createAtFirstStart();
        };
        return options;
    }()};
    AccountsDialog dialog{f.window().eventLog(), &f.window()};
};

// The entry exists from the start but is hidden; it is shown only after the administrator's
// controls are shown, and the radiographer and service roles leave it hidden.
TEST_F(AccountsDialogTest, TheEntryIsTheAdministratorsOnly)
{
    QAction* entry = f.window().accountsEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->isVisible());
    for (OperatorRole role : {OperatorRole::Radiographer, OperatorRole::Service}) {
        showControlsFor(f.window(), role);
        EXPECT_FALSE(entry->isVisible());
    }
    showControlsFor(f.window(), OperatorRole::Administrator);
    EXPECT_TRUE(entry->isVisible());
}

TEST_F(AccountsDialogTest, AddsDisablesEnablesAndResetsAndTellsWhatIsRefused)
{
    // A fresh fixture holds no operator accounts, so the list starts with no rows.
    EXPECT_EQ(dialog.list()->rowCount(), 0);
    dialog.nameEdit()->setText("alice");
    dialog.roleBox()->setCurrentText("service");
    typePasswords("a pass 1", "a pass 1");
    dialog.OnAdd();
    // A successful add shows no message box at all.
    EXPECT_TRUE(f.boxes().texts().isEmpty());
    // Each `stored()` call re-reads the file, so this proves the account was written with the
    // typed password.
    ASSERT_TRUE(stored().logIn("alice", "a pass 1"));
    EXPECT_EQ(stored().logIn("alice", "a pass 1")->role, OperatorRole::Service);
    ASSERT_EQ(dialog.list()->rowCount(), 1);
    EXPECT_EQ(dialog.list()->item(0, 1)->text(), "service");
    // The newest event log line is on top, so `front()` is the line this add wrote.
    EXPECT_EQ(f.logTexts().front(), "Account alice added as service");
    EXPECT_TRUE(dialog.passwordEdit()->text().isEmpty()); // never kept

    // Each refused add gives its trace name, the ID and both passwords typed, and the single box
    // text expected. "ALICE" shows names are compared without letter case, and "admin" is refused
    // as the ID held in admin.ini.
    const struct {
        const char* name;
        QString id, password, again;
        const char* box;
    } refused[] = {
        {"passwords differ", "bob", "x1", "x2", "The two passwords differ; nothing was changed."},
        {"no password", "bob", "", "", "The password is empty; nothing was changed."},
        {"a name taken", "ALICE", "x1", "x1",
         "The account \"alice\" exists already; nothing was changed."},
        {"the administrator", "admin", "x1", "x1",
         "\"admin\" is the administrator's ID in admin.ini; nothing was changed."},
    };
    // Boxes are cleared per case, so exactly one box is expected; the account count staying at 1
    // shows nothing was written.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        f.boxes().clear();
        dialog.nameEdit()->setText(c.id);
        typePasswords(c.password, c.again);
        dialog.OnAdd();
        EXPECT_EQ(f.boxes().texts(), QStringList{c.box});
        EXPECT_EQ(stored().all().size(), 1u);
    }

    f.boxes().clear();
    // With the selection and current cell cleared, no row is chosen, so Disable only asks for a
    // selection.
    dialog.list()->clearSelection();
    dialog.list()->setCurrentCell(-1, -1);
    dialog.OnDisable();
    EXPECT_EQ(f.boxes().texts(), QStringList{"Select an account in the list first."});

    // Row 0 is alice, the only account; the row is chosen again before each action.
    dialog.list()->setCurrentCell(0, 0);
    dialog.OnDisable();
    // A disabled account cannot log in, even with its right password.
    EXPECT_FALSE(stored().logIn("alice", "a pass 1"));
    EXPECT_EQ(dialog.list()->item(0, 2)->text(), "disabled");
    dialog.list()->setCurrentCell(0, 0);
    typePasswords("b pass 2", "b pass 2");
    // The reset is done while the account is disabled.
    dialog.OnResetPassword();
    dialog.list()->setCurrentCell(0, 0);
    dialog.OnEnable();
    // After enabling, only the password set while disabled works, so the reset took effect.
    EXPECT_FALSE(stored().logIn("alice", "a pass 1"));
    EXPECT_TRUE(stored().logIn("alice", "b pass 2"));
    EXPECT_EQ(f.logTexts().front(), "Account alice enabled");
}

} // namespace
