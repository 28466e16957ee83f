#include "app/admin_credential.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/argon2id_cost.h"
#include "platform/durable_file.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "resources/admin_default.h"

namespace {

// Larger than any credential file; a bigger one is not ours.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Equal lengths are compared without an early exit, so the time taken does
// not tell how much of a guess was right.
bool constantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size()
        && sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

bool sodiumReady()
{
    // Safe to call again and from any thread; it only fails without a random source.
    return sodium_init() >= 0;
}

bool argon2idVerifies(const QByteArray& stored, const QByteArray& password)
{
    // The library reads the text as a NUL-terminated string of at most
    // crypto_pwhash_STRBYTES; parse() has kept longer ones out.
    char text[crypto_pwhash_STRBYTES] = {};
    std::memcpy(text, stored.constData(), size_t(stored.size()));
    return sodiumReady()
        && crypto_pwhash_str_verify(text, password.constData(),
                                    static_cast<unsigned long long>(password.size()))
        == 0;
}

std::string hostCredentialPath()
{
    // An existing file whatever the letter case of its name, else the name as written.
    return paths::findExisting(kAdminCredentialPath).string();
}

std::string octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

} // namespace

std::optional<AdminCredential> AdminCredential::parse(const QByteArray& iniText,
                                                      std::string* whyNot)
{
    bool inLogin = false;
    std::optional<QByteArray> id, salt, hash, argon2id;
    for (QByteArray line : iniText.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            inLogin = close > 0 && line.mid(1, close - 1).trimmed().toLower() == "login";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inLogin || equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed().toLower();
        const QByteArray value = line.mid(equals + 1).trimmed();
        // As in any profile file, the first occurrence of a key counts.
        if (key == "id" && !id)
            id = value;
        else if (key == "passwordargon2id" && !argon2id)
            argon2id = value;
        else if (key == "salt" && !salt)
            salt = value;
        else if (key == "passwordsha256" && !hash)
            hash = value;
    }
    if (!id || id->isEmpty())
        return std::nullopt;
    AdminCredential credential{QString::fromUtf8(*id), {}, {}, {}};
    if (argon2id) {
        std::optional<std::string> problem = argon2id_cost::problem(
            std::string_view(argon2id->constData(), size_t(argon2id->size())));
        if (!problem && argon2id->size() >= qsizetype(crypto_pwhash_STRBYTES))
            problem = "its PasswordArgon2id is longer than any the console writes";
        if (problem) {
            if (whyNot)
                *whyNot = *problem;
            return std::nullopt;
        }
        credential.argon2id = *argon2id;
        return credential;
    }
    if (!salt || salt->isEmpty() || !hash)
        return std::nullopt;
    const QByteArray digest = QByteArray::fromHex(*hash);
    if (hash->size() != 64 || digest.size() != 32 || digest.toHex() != hash->toLower())
        return std::nullopt;
    credential.salt = *salt;
    credential.passwordSha256 = digest;
    return credential;
}

std::optional<AdminCredential> AdminCredential::create(const QString& id, const QString& password)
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
    return AdminCredential{id, QByteArray(text), {}, {}};
}

QByteArray AdminCredential::iniText() const
{
    return "; The console's administrator credential; the password is kept only as\n"
           "; an Argon2id hash. Change it with \"vela --set-admin-password\".\n"
           "[Login]\n"
           "ID="
        + id.toUtf8() + "\nPasswordArgon2id=" + argon2id + "\n";
}

std::optional<AdminCredential> AdminCredential::read(std::string& whyNot)
{
    const std::string path = hostCredentialPath();
    // Not following a symbolic link and not blocking on a FIFO: whatever is
    // at the name must itself be the file.
    const files::RegularFileRead file =
        files::readRegularFile(path, kMaxFileBytes, files::Symlinks::Refuse);
    if (file.missing) {
        whyNot = "'" + path + "' is missing";
        return std::nullopt;
    }
    if (!file.ok) {
        whyNot = file.error;
        return std::nullopt;
    }
    if (file.status.st_uid != ::geteuid()) {
        whyNot = "'" + path + "' belongs to user " + std::to_string(file.status.st_uid)
            + ", not to the console's user " + std::to_string(::geteuid());
        return std::nullopt;
    }
    if (file.status.st_mode & (S_IWGRP | S_IWOTH)) {
        whyNot = "'" + path + "' can be changed by other users (mode " + octal(file.status.st_mode)
            + "; it must not be group- or world-writable)";
        return std::nullopt;
    }
    std::string problem;
    std::optional<AdminCredential> credential =
        parse(QByteArray(file.content.data(), qsizetype(file.content.size())), &problem);
    if (!credential)
        whyNot = "'" + path
            + (problem.empty() ? "' holds no valid [Login] ID with PasswordArgon2id (or Salt and "
                                 "PasswordSha256)"
                               : "' is refused: " + problem);
    return credential;
}

std::optional<std::string> AdminCredential::save() const
{
    return files::writeFileDurably(hostCredentialPath(), iniText().toStdString(),
                                   files::FileAccess::OwnerOnly);
}

bool AdminCredential::matches(const QString& givenId, const QString& password) const
{
    // The ID is compared through its hash so that both comparisons are of
    // equal-length digests.
    const bool idMatches = constantTimeEqual(sha256(givenId.toUtf8()), sha256(id.toUtf8()));
    QByteArray utf8 = password.toUtf8();
    const bool passwordMatches = isOldEntry()
        ? constantTimeEqual(sha256(salt + utf8), passwordSha256)
        : argon2idVerifies(argon2id, utf8);
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    return idMatches & passwordMatches;
}

namespace {

const std::optional<AdminCredential>& builtIn()
{
    static const std::optional<AdminCredential> entry = AdminCredential::parse(adminDefaultIni());
    return entry;
}

} // namespace

bool AdminCredential::isDefault() const
{
    return builtIn() && !isOldEntry() && constantTimeEqual(argon2id, builtIn()->argon2id);
}

bool AdminCredential::isDefaultPassword(const QString& password)
{
    QByteArray utf8 = password.toUtf8();
    const bool same = builtIn() && argon2idVerifies(builtIn()->argon2id, utf8);
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    return same;
}

AdminCredential::LoginResult AdminCredential::logIn(const QString& id, const QString& password)
{
    std::string whyNot;
    const std::optional<AdminCredential> credential = read(whyNot);
    if (!credential) {
        std::fprintf(stderr,
                     "login: %s; no administrator login is possible until it is mended "
                     "(vela --set-admin-password writes a new one)\n",
                     whyNot.c_str());
        LoginResult refused;
        // Nothing at all at the name, not even a broken link: no password was ever set here.
        struct stat status = {};
        refused.noCredentialFile =
            ::lstat(hostCredentialPath().c_str(), &status) != 0 && errno == ENOENT;
        return refused;
    }
    if (!credential->matches(id, password))
        return {};
    if (credential->isOldEntry()) {
        // A single SHA-256 costs an attacker nanoseconds a guess; now that the
        // password is known to be right, store it the slow way.
        std::optional<AdminCredential> upgraded = create(credential->id, password);
        std::optional<std::string> error =
            upgraded ? upgraded->save() : std::string("cannot compute the Argon2id hash");
        if (error)
            std::fprintf(stderr, "login: the old SHA-256 entry stays: %s\n", error->c_str());
    }
    LoginResult administrator;
    administrator.administrator = true;
    // The password itself, not the entry: the same password hashed afresh
    // (say, set again with --set-admin-password) is just as widely known.
    administrator.defaultPassword = credential->isDefault() || isDefaultPassword(password);
    return administrator;
}

bool AdminCredential::createAtFirstStart()
{
    // mkdir tells "did not exist" and "created now" in one step, so nothing
    // can slip in between; an existing folder (even one whose admin.ini has
    // gone) is no first start.
    const std::string folder = paths::findExisting(kAdminDataFolder).string();
    if (::mkdir(folder.c_str(), 0700) != 0) {
        if (errno == EEXIST)
            return true;
        std::fprintf(stderr, "login: cannot create '%s': %s\n", folder.c_str(),
                     std::strerror(errno));
        return false;
    }
    if (std::optional<std::string> error = files::writeFileDurably(
            hostCredentialPath(), adminDefaultIni(), files::FileAccess::OwnerOnly)) {
        std::fprintf(stderr, "login: cannot write the first administrator credential: %s\n",
                     error->c_str());
        // Leave no data folder behind, so that the next start is a first start again.
        ::rmdir(folder.c_str());
        return false;
    }
    return true;
}
