/*
 * Reads, checks, writes and authenticates the operator accounts. read() fetches Accounts.ini
 * through readTrustedFile, capped at 1 MiB. parse() makes each ini section an account through
 * accountOf and refuses the whole text at the first bad section or repeated name. iniText() and
 * save() write the list back whole, owner-only. logIn checks the password against the stored
 * Argon2id hash and keeps the timing alike for unknown, disabled and enabled accounts.
 */
#include "app/operator_accounts.h"

#include <sodium.h>

#include "app/ini_text.h"
#include "app/password_hash.h"
#include "app/trusted_file.h"
#include "platform/durable_file.h"
#include "platform/paths.h"

namespace {

// Far larger than the accounts of any workstation.
constexpr std::size_t kMaxFileBytes = 1024 * 1024;
constexpr qsizetype kMaxNameLength = 32;

// Called once to read and again to name the file in an error.
std::string hostAccountsPath()
{
    return paths::findExisting(kOperatorAccountsPath).string();
}

// One section as an account, or the reason it is none.
std::optional<OperatorAccount> accountOf(const IniSection& section, std::string& whyNot)
{
    const QString name = QString::fromUtf8(section.name);
    if (!OperatorAccounts::isValidName(name)) {
        whyNot = "[" + section.name.toStdString()
            + "] is not an account name (1 to 32 letters, digits, '.', '_' or '-')";
        return std::nullopt;
    }
    const std::string where = "account \"" + name.toStdString() + "\"";
    const std::optional<QByteArray> role = section.value("role");
    const std::optional<OperatorRole> parsed =
        role ? roleFromName(role->toStdString()) : std::nullopt;
    if (!parsed) {
        whyNot = where + " has no Role of radiographer, administrator or service";
        return std::nullopt;
    }
    const std::optional<QByteArray> enabled = section.value("enabled");
    // Only exactly "0" or "1" after trimming is accepted; "yes" or "01" refuse the account.
    if (!enabled || (*enabled != "0" && *enabled != "1")) {
        whyNot = where + " has no Enabled of 0 or 1";
        return std::nullopt;
    }
    const std::optional<QByteArray> hash = section.value("passwordargon2id");
    if (!hash) {
        whyNot = where + " has no PasswordArgon2id";
        return std::nullopt;
    }
    if (std::optional<std::string> problem = password_hash::problem(*hash)) {
        whyNot = where + ": " + *problem;
        return std::nullopt;
    }
    return OperatorAccount{name, *parsed, *enabled == "1", *hash};
}

} // namespace

// ASCII only, so a name like "José" is refused. Every allowed character is one UTF-16 unit, so
// size() counts characters.
bool OperatorAccounts::isValidName(const QString& name)
{
    if (name.isEmpty() || name.size() > kMaxNameLength)
        return false;
    for (QChar c : name) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')
            || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
        if (!plain)
            return false;
    }
    return true;
}

// Text with no sections gives an empty list, not nothing. whyNot is written only when the parse
// fails.
std::optional<OperatorAccounts> OperatorAccounts::parse(const QByteArray& text, std::string& whyNot)
{
    OperatorAccounts accounts;
    for (const IniSection& section : parseIniText(text)) {
        std::optional<OperatorAccount> account = accountOf(section, whyNot);
        if (!account)
            return std::nullopt;
        // Compared in any case, so "Alice" and "alice" together refuse the file.
        if (accounts.find(account->name, true)) {
            whyNot = "account \"" + account->name.toStdString() + "\" comes twice";
            return std::nullopt;
        }
        accounts.add(std::move(*account));
    }
    return accounts;
}

QByteArray OperatorAccounts::iniText() const
{
    QByteArray text = "; The console's operator accounts; passwords are kept only as Argon2id\n"
                      "; hashes. Manage them with \"vela --user add|disable|enable|passwd\".\n";
    // Accounts are written in list order, each with the three keys accountOf requires.
    for (const OperatorAccount& account : m_accounts)
        text += "\n[" + account.name.toUtf8() + "]\nRole="
            + QByteArray(roleName(account.role).data(), qsizetype(roleName(account.role).size()))
            + "\nEnabled=" + (account.enabled ? "1" : "0")
            + "\nPasswordArgon2id=" + account.argon2id + "\n";
    return text;
}

OperatorAccounts::Read OperatorAccounts::read()
{
    Read result;
    const TrustedFileRead file = readTrustedFile(hostAccountsPath(), kMaxFileBytes);
    // A missing file gives missing=true and an empty but present list. A file that cannot be
    // trusted or parsed leaves accounts empty and gives a reason.
    if (file.missing) {
        result.missing = true;
        result.accounts = OperatorAccounts();
        return result;
    }
    if (!file.ok) {
        result.whyNot = file.whyNot;
        return result;
    }
    std::string problem;
    result.accounts =
        parse(QByteArray(file.content.data(), qsizetype(file.content.size())), problem);
    if (!result.accounts)
        result.whyNot = "'" + hostAccountsPath() + "' is refused: " + problem;
    return result;
}

platform::Status OperatorAccounts::save() const
{
    return files::writeFileDurably(hostAccountsPath(), iniText().toStdString(),
                                   files::FileAccess::OwnerOnly);
}

OperatorAccount* OperatorAccounts::find(const QString& name, bool anyCase)
{
    for (OperatorAccount& account : m_accounts)
        if (account.name.compare(name, anyCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0)
            return &account;
    return nullptr;
}

const OperatorAccount* OperatorAccounts::find(const QString& name, bool anyCase) const
{
    // Reuses the non-const search; nothing is modified.
    return const_cast<OperatorAccounts*>(this)->find(name, anyCase);
}

std::optional<OperatorAccount> OperatorAccounts::logIn(const QString& name,
                                                       const QString& password) const
{
    // Exact-case lookup, so "Alice" does not log in to account "alice".
    const OperatorAccount* account = find(name);
    QByteArray utf8 = password.toUtf8();
    if (account == nullptr) {
        // A hash of nobody's password is checked all the same, so that the
        // time taken does not tell which names are accounts.
        static const QByteArray nobody = password_hash::create(QString()).value_or(QByteArray());
        password_hash::verifies(nobody, utf8);
        sodium_memzero(utf8.data(), size_t(utf8.size()));
        return std::nullopt;
    }
    // Checked even for a disabled account, so the time taken does not tell
    // which accounts are disabled.
    const bool matches = password_hash::verifies(account->argon2id, utf8);
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    // A wrong password and a disabled account give the same empty result.
    if (!matches || !account->enabled)
        return std::nullopt;
    return *account;
}
