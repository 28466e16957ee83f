#include "app/password_hash.h"

#include <sodium.h>

#include <cstring>
#include <string_view>

#include "app/argon2id_cost.h"

namespace password_hash {

namespace {

bool sodiumReady()
{
    // Safe to call again and from any thread; it only fails without a random source.
    return sodium_init() >= 0;
}

} // namespace

std::optional<QByteArray> create(const QString& password)
{
    QByteArray utf8 = password.toUtf8();
    char text[crypto_pwhash_STRBYTES];
    const bool hashed = sodiumReady()
        && crypto_pwhash_str(text, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                             crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
            == 0;
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    if (!hashed)
        return std::nullopt;
    return QByteArray(text);
}

std::optional<std::string> problem(const QByteArray& stored)
{
    std::optional<std::string> why =
        argon2id_cost::problem(std::string_view(stored.constData(), size_t(stored.size())));
    if (!why && stored.size() >= qsizetype(crypto_pwhash_STRBYTES))
        why = "its PasswordArgon2id is longer than any the console writes";
    return why;
}

bool verifies(const QByteArray& stored, const QByteArray& passwordUtf8)
{
    // The library reads the text as a NUL-terminated string of at most
    // crypto_pwhash_STRBYTES; problem() has kept longer ones out.
    if (stored.size() >= qsizetype(crypto_pwhash_STRBYTES))
        return false;
    char text[crypto_pwhash_STRBYTES] = {};
    std::memcpy(text, stored.constData(), size_t(stored.size()));
    return sodiumReady()
        && crypto_pwhash_str_verify(text, passwordUtf8.constData(),
                                    static_cast<unsigned long long>(passwordUtf8.size()))
        == 0;
}

} // namespace password_hash
