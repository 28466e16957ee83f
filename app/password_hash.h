// Argon2id password hashes as the console stores them: libsodium's
// crypto_pwhash_str text with its interactive limits (about 60 ms and 64 MiB
// a guess), checked against the cost bounds of app/argon2id_cost.h before any
// hashing. The administrator credential (admin.ini) and the operator accounts
// (Accounts.ini) both keep their passwords so. Any thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

namespace password_hash {

// A fresh crypto_pwhash_str text for `password` (its UTF-8 bytes); nothing
// when it cannot be computed (no memory, no random source).
std::optional<QByteArray> create(const QString& password);

// Why a stored text is refused before it is ever used: a head or cost out of
// bounds (naming it), or longer than any the console writes. Nothing when it
// may be checked against a password.
std::optional<std::string> problem(const QByteArray& stored);

// Whether `passwordUtf8` is the password of `stored` (one that problem()
// accepted). The bytes are compared by the library in constant time.
bool verifies(const QByteArray& stored, const QByteArray& passwordUtf8);

} // namespace password_hash
