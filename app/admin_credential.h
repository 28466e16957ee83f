// The administrator credential the login dialog checks: an ID and an Argon2id
// hash of the password (libsodium's crypto_pwhash_str with its interactive
// limits: about 60 ms and 64 MiB a guess), kept in the console's own file
// "C:\DR_DATA\admin.ini":
//
//   [Login]
//   ID=admin
//   PasswordArgon2id=$argon2id$v=19$m=65536,t=2,p=1$<salt>$<hash>
//
// An older file with "Salt" and "PasswordSha256" (the hex SHA-256 of the Salt
// text followed by the password in UTF-8) is still accepted; the first
// successful login with it rewrites the file with the Argon2id entry.
//
// The file is trusted only when it is a regular file (a symbolic link is
// not), owned by the console's user and writable by nobody else. Otherwise, or
// when it is missing, unreadable or holds no valid entry, nobody logs in and
// the reason goes to stderr; the widely known default is never used in its
// place. That default (resources/admin_default.ini) is written only at the
// first start: when "C:\DR_DATA" does not exist and this start creates it
// (createAtFirstStart). "vela --set-admin-password" writes a new file.
// The password itself is never stored. GUI thread, or before Qt starts.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>

#include "platform/status.h"

struct AdminCredential {
    QString id;                // compared whole, case-sensitive
    QByteArray argon2id;       // the crypto_pwhash_str text; empty for an old entry
    QByteArray salt;           // old entry: the Salt text, as stored
    QByteArray passwordSha256; // old entry: 32 bytes

    bool isOldEntry() const { return argon2id.isEmpty(); }

    // The credential in a profile text (section "Login", keys "ID" and
    // "PasswordArgon2id", or "Salt" and "PasswordSha256"; names in any letter
    // case, values trimmed of blanks). Nothing when the ID is missing or empty
    // or neither password entry is complete and well formed. An Argon2id
    // entry whose cost is far from what the console writes is refused too
    // (app/argon2id_cost.h), with the reason in `whyNot` when given.
    static std::optional<AdminCredential> parse(const QByteArray& iniText,
                                                std::string* whyNot = nullptr);

    // A credential for `id` whose password is hashed afresh with Argon2id;
    // nothing when the hash cannot be computed (no memory).
    static std::optional<AdminCredential> create(const QString& id, const QString& password);

    // The file text of this credential, in the Argon2id form.
    QByteArray iniText() const;

    // The credential in "C:\DR_DATA\admin.ini" when the file is there and
    // trusted (see above); else nothing and, in `whyNot`, the reason.
    static std::optional<AdminCredential> read(std::string& whyNot);

    // Writes iniText() to "C:\DR_DATA\admin.ini", replacing it whole and
    // durably, readable and writable by the owner only; a failure names the
    // file.
    platform::Status save() const;

    // Whether `id` and `password` are this credential, exactly. Both are
    // always checked, so the time taken does not tell which one was wrong.
    bool matches(const QString& id, const QString& password) const;

    // Whether this is the entry of a new install (resources/admin_default.ini),
    // whose password is widely known.
    bool isDefault() const;
    // Whether `password` is the password of that entry.
    static bool isDefaultPassword(const QString& password);

    // What a login attempt came to. True only for the administrator.
    struct LoginResult {
        bool administrator = false;
        // Refused because there is no credential file at all: nobody has
        // set a password on this workstation yet.
        bool noCredentialFile = false;
        // The administrator, with the password of a new install.
        bool defaultPassword = false;
        explicit operator bool() const { return administrator; }
    };

    // The login dialog's check: whether `id` and `password` log in as the
    // administrator, reading the file afresh (a changed password counts at
    // once). A refused file is reported on stderr. After a successful login
    // with an old entry the file is rewritten in the Argon2id form.
    static LoginResult logIn(const QString& id, const QString& password);

    // Call once at start, before anything else creates "C:\DR_DATA". When that
    // folder does not exist, creates it and writes the default credential
    // into it (mode 0600). A failure, when it tried and failed, names the
    // folder or file.
    static platform::Status createAtFirstStart();
};

// Far more than any password anyone types; a longer one is a mistake.
inline constexpr std::size_t kMaxAdminPasswordBytes = 1024;

inline constexpr char kAdminDataFolder[] = "C:\\DR_DATA";
inline constexpr char kAdminCredentialPath[] = "C:\\DR_DATA\\admin.ini";
