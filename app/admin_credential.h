// The administrator credential the login dialog checks: an ID and a salted
// SHA-256 hash of the password, kept in the console's own file
// "C:\DR_DATA\admin.ini":
//
//   [Login]
//   ID=admin
//   Salt=<any text, e.g. 32 random hex digits>
//   PasswordSha256=<hex SHA-256 of the Salt text followed by the password in UTF-8>
//
// When the file is missing the console writes it from the default credential
// compiled in from resources/admin_default.ini, so a fresh workstation logs in
// as before. The password itself is never stored. GUI thread only.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct AdminCredential {
    QString id;                // compared whole, case-sensitive
    QByteArray salt;           // the Salt text, as stored
    QByteArray passwordSha256; // 32 bytes

    // The stored hash of `password` with `salt`: SHA-256 of salt + UTF-8(password).
    static QByteArray hashPassword(const QByteArray& salt, const QString& password);

    // The credential in a profile text (section "Login", keys "ID", "Salt",
    // "PasswordSha256"; names in any letter case, values trimmed of blanks),
    // or nothing when a key is missing or empty or the hash is not 64 hex digits.
    static std::optional<AdminCredential> parse(const QByteArray& iniText);

    // The credential in "C:\DR_DATA\admin.ini", creating that file from the
    // default first when it is missing. When it cannot be created the default
    // is used as it stands. Nothing, with the reason on stderr, when the file
    // cannot be looked for, exists but cannot be read, or holds no valid
    // credential: then no ID and password log in.
    static std::optional<AdminCredential> load();

    // Whether `id` and `password` are this credential, exactly. Takes the same
    // time wherever the texts differ.
    bool matches(const QString& id, const QString& password) const;
};

inline constexpr char kAdminCredentialPath[] = "C:\\DR_DATA\\admin.ini";
