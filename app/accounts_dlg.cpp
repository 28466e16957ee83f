/*
 * Builds the accounts window: a three-column table of the stored accounts, a form for the name,
 * the role and the password typed twice, and one button per action. Each button turns the form or
 * the selected row into a UserCommand and passes it to apply. apply runs changeAccount with a
 * callback that checks the two password fields only when a password is asked for. After every
 * attempt the password fields are emptied and the attempt goes to the audit trail. A refusal is
 * shown in a warning box; a success is logged and the table is read again from the file.
 */
#include "app/accounts_dlg.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "app/account_change.h"
#include "app/admin_credential.h"
#include "app/operator_accounts.h"
#include "core/event_log.h"
#include "platform/services.h"

namespace {

const QString kTitle = QStringLiteral("Zelvar Master - Accounts");

// The role box gets its entries in this order, so its current index is an index into this array.
constexpr OperatorRole kRoles[] = {OperatorRole::Radiographer, OperatorRole::Service,
                                   OperatorRole::Administrator};

QString textOf(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QLineEdit* newPasswordEdit(QWidget* parent, const QString& name)
{
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    edit->setAccessibleName(name);
    return edit;
}

} // namespace

AccountsDialog::AccountsDialog(EventLog& log, QWidget* parent) : QDialog(parent), m_log(log)
{
    setWindowTitle(kTitle);
    m_pList = new QTableWidget(0, 3, this);
    m_pList->setHorizontalHeaderLabels({"Name", "Role", "State"});
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->horizontalHeader()->setStretchLastSection(true);
    m_pList->verticalHeader()->hide();
    m_pList->setAccessibleName(QStringLiteral("Accounts"));

    m_pName = new QLineEdit(this);
    m_pName->setAccessibleName(QStringLiteral("Name"));
    m_pRole = new QComboBox(this);
    m_pRole->setAccessibleName(QStringLiteral("Role"));
    m_pRole->view()->setAccessibleName(QStringLiteral("Role")); // its drop-down list
    for (OperatorRole role : kRoles)
        m_pRole->addItem(textOf(roleName(role)));
    m_pPassword = newPasswordEdit(this, QStringLiteral("New password"));
    m_pAgain = newPasswordEdit(this, QStringLiteral("Type it again"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Name:"), m_pName);
    form->addRow(QStringLiteral("Role:"), m_pRole);
    form->addRow(QStringLiteral("New password:"), m_pPassword);
    form->addRow(QStringLiteral("Type it again:"), m_pAgain);

    auto* buttons = new QHBoxLayout;
    const auto button = [this, buttons](const QString& caption, void (AccountsDialog::*handler)()) {
        auto* pushButton = new QPushButton(caption, this);
        // Not auto-default, so pressing Return in one of the line edits does not press one of
        // these buttons.
        pushButton->setAutoDefault(false);
        connect(pushButton, &QPushButton::clicked, this, handler);
        buttons->addWidget(pushButton);
    };
    button(QStringLiteral("Add"), &AccountsDialog::OnAdd);
    button(QStringLiteral("Disable"), &AccountsDialog::OnDisable);
    button(QStringLiteral("Enable"), &AccountsDialog::OnEnable);
    button(QStringLiteral("Reset Password"), &AccountsDialog::OnResetPassword);
    button(QStringLiteral("Close"), &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pList);
    layout->addLayout(form);
    layout->addLayout(buttons);
    reload();
}

void AccountsDialog::reload()
{
    const OperatorAccounts::Read read = OperatorAccounts::read();
    // Rows are cleared before the read is checked, so a failed read leaves an empty table as well
    // as the warning.
    m_pList->setRowCount(0);
    if (!read.accounts) {
        tell(QString::fromStdString(read.whyNot));
        return;
    }
    for (const OperatorAccount& account : read.accounts->all()) {
        const int row = m_pList->rowCount();
        m_pList->insertRow(row);
        m_pList->setItem(row, 0, new QTableWidgetItem(account.name));
        m_pList->setItem(row, 1, new QTableWidgetItem(textOf(roleName(account.role))));
        m_pList->setItem(row, 2, new QTableWidgetItem(account.enabled ? "enabled" : "disabled"));
    }
}

void AccountsDialog::OnAdd()
{
    UserCommand command;
    command.action = UserCommand::Action::Add;
    command.name = m_pName->text().toStdString();
    // currentIndex is -1 for an empty box; clamping it to 0 picks the first role instead of
    // reading before the array.
    command.role = kRoles[std::max(0, m_pRole->currentIndex())];
    apply(command);
}

void AccountsDialog::changeSelected(UserCommand::Action action)
{
    const int row = m_pList->currentRow();
    // No current row, or a row without a name item, is refused before the accounts are read or a
    // password is checked.
    if (row < 0 || m_pList->item(row, 0) == nullptr) {
        tell(QStringLiteral("Select an account in the list first."));
        return;
    }
    UserCommand command;
    command.action = action;
    command.name = m_pList->item(row, 0)->text().toStdString();
    apply(command);
}

void AccountsDialog::apply(const UserCommand& command)
{
    // changeAccount calls this only for Add and Reset Password, so Disable and Enable never look
    // at the password fields.
    const AccountChange change = changeAccount(command, [this](std::string& whyNot) {
        const QString password = m_pPassword->text();
        std::optional<QString> given;
        // Checked in this order: empty, too long, then mismatch. The length is counted in UTF-8
        // bytes, so 400 three-byte characters (1200 bytes) go over the 1024 limit.
        if (password.isEmpty())
            whyNot = "the password is empty";
        else if (password.toUtf8().size() > qsizetype(kMaxAdminPasswordBytes))
            whyNot =
                "the password is longer than " + std::to_string(kMaxAdminPasswordBytes) + " bytes";
        else if (password != m_pAgain->text())
            whyNot = "the two passwords differ";
        else
            given = password;
        return given;
    });
    // Cleared whether or not the change was made, so a typed password never stays in the form.
    m_pPassword->clear();
    m_pAgain->clear();
    // Refusals are recorded too, with the name as given and marked as a failure.
    m_pAudit->record(accountEvent(command.action), command.name,
                     change.error ? audit::kFailure : audit::kSuccess);
    if (change.error) {
        tell(QString::fromStdString(*change.error) + QStringLiteral("; nothing was changed."));
        return;
    }
    // Only a change that was made reaches the event log, e.g. "Account tech1 disabled".
    m_log.AddLog(
        QStringLiteral("Account %1 %2")
            .arg(QString::fromStdString(command.name), QString::fromStdString(change.done)));
    reload();
}

void AccountsDialog::tell(const QString& text)
{
    QString sentence = text;
    // Reasons from changeAccount often start in lower case, so the first letter is raised: "there
    // is no account" becomes "There is no account".
    if (!sentence.isEmpty())
        sentence[0] = sentence[0].toUpper();
    messageBoxes().show(this, kTitle, sentence, MessageIcon::Warning);
}
