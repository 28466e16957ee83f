// The operator accounts of this workstation, in "C:\DR_DATA\Accounts.ini":
//
//   [alice]
//   Role=radiographer            ; radiographer, administrator or service
//   Enabled=1                    ; 0: the account cannot log in
//   PasswordArgon2id=$argon2id$v=19$m=65536,t=2,p=1$<salt>$<hash>
//
// One section an account, named by the account. The password is kept only as
// an Argon2id hash (app/password_hash.h, with the cost bounds of admin.ini).
// The file is trusted as admin.ini is (app/trusted_file.h) and written
// whole, durably and owner-only; a file with one bad entry is refused whole,
// so that nothing rewrites it and loses the others. Managed with
// "vela --user add|disable|enable|passwd" (app/user_command.h). The
// administrator of admin.ini is not an account here and keeps logging in as
// before. GUI thread, or before Qt starts.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "core/operator_role.h"
#include "platform/status.h"

struct OperatorAccount {
    QString name; // compared whole, case-sensitive
    OperatorRole role = OperatorRole::Radiographer;
    bool enabled = true;
    QByteArray argon2id;
};

class OperatorAccounts {
public:
    // Whether `name` may name an account: 1 to 32 ASCII letters, digits,
    // '.', '_' or '-', so that it is a plain section name in the file and
    // looks the same wherever it is shown.
    static bool isValidName(const QString& name);

    // The accounts of a file's text; nothing, with the reason in `whyNot`,
    // when any section is not a whole, valid account or a name comes twice
    // (in any letter case).
    static std::optional<OperatorAccounts> parse(const QByteArray& text, std::string& whyNot);
    QByteArray iniText() const;

    struct Read;
    // The accounts in "C:\DR_DATA\Accounts.ini" when the file can be trusted.
    static Read read();
    // Writes the file whole, durably, mode 0600; a failure names the file.
    platform::Status save() const;

    const std::vector<OperatorAccount>& all() const { return m_accounts; }
    // The account of exactly this name, or one whose name differs only in
    // letter case when `anyCase`.
    OperatorAccount* find(const QString& name, bool anyCase = false);
    const OperatorAccount* find(const QString& name, bool anyCase = false) const;
    void add(OperatorAccount account) { m_accounts.push_back(std::move(account)); }

    // The enabled account `name` when `password` is its password. A
    // disabled account is refused even with the right password.
    std::optional<OperatorAccount> logIn(const QString& name, const QString& password) const;

private:
    std::vector<OperatorAccount> m_accounts;
};

struct OperatorAccounts::Read {
    std::optional<OperatorAccounts> accounts; // empty accounts when the file is missing
    bool missing = false;
    std::string whyNot; // when refused
};

inline constexpr char kOperatorAccountsPath[] = "C:\\DR_DATA\\Accounts.ini";
