#include "app/admin_credential.h"

#include <sodium.h>
#include <sys/stat.h>

#include <QCryptographicHash>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/ini_text.h"
#include "app/password_hash.h"
#include "app/trusted_file.h"
#include "platform/durable_file.h"
#include "platform/paths.h"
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

std::string hostCredentialPath()
{
    // An existing file whatever the letter case of its name, else the name as written.
    return paths::findExisting(kAdminCredentialPath).string();
}

} // namespace

std::optional<AdminCredential> AdminCredential::parse(const QByteArray& iniText,
                                                      std::string* whyNot)
{
    const std::vector<IniSection> sections = parseIniText(iniText);
    const std::optional<QByteArray> id = iniValue(sections, "login", "id");
    const std::optional<QByteArray> argon2id = iniValue(sections, "login", "passwordargon2id");
    const std::optional<QByteArray> salt = iniValue(sections, "login", "salt");
    const std::optional<QByteArray> hash = iniValue(sections, "login", "passwordsha256");
    if (!id || id->isEmpty())
        return std::nullopt;
    AdminCredential credential{QString::fromUtf8(*id), {}, {}, {}};
    if (argon2id) {
        if (std::optional<std::string> problem = password_hash::problem(*argon2id)) {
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
    std::optional<QByteArray> hash = password_hash::create(password);
    if (!hash)
        return std::nullopt;
    return AdminCredential{id, *hash, {}, {}};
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
    const TrustedFileRead file = readTrustedFile(path, kMaxFileBytes);
    if (!file.ok) {
        whyNot = file.whyNot;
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

platform::Status AdminCredential::save() const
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
        : password_hash::verifies(argon2id, utf8);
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
    const bool same = builtIn() && password_hash::verifies(builtIn()->argon2id, utf8);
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
        const platform::Status saved = upgraded
            ? upgraded->save()
            : platform::Status::failure("cannot compute the Argon2id hash");
        if (!saved.ok())
            std::fprintf(stderr, "login: the old SHA-256 entry stays: %s\n",
                         saved.message().c_str());
    }
    LoginResult administrator;
    administrator.administrator = true;
    // The password itself, not the entry: the same password hashed afresh
    // (say, set again with --set-admin-password) is just as widely known.
    administrator.defaultPassword = credential->isDefault() || isDefaultPassword(password);
    return administrator;
}

platform::Status AdminCredential::createAtFirstStart()
{
    // mkdir tells "did not exist" and "created now" in one step, so nothing
    // can slip in between; an existing folder (even one whose admin.ini has
    // gone) is no first start.
    const std::string folder = paths::findExisting(kAdminDataFolder).string();
    if (::mkdir(folder.c_str(), 0700) != 0) {
        const int error = errno;
        if (error == EEXIST)
            return platform::Status::success();
        return platform::Status::failure("cannot create '" + folder + "': " + std::strerror(error));
    }
    if (const platform::Status written = files::writeFileDurably(
            hostCredentialPath(), adminDefaultIni(), files::FileAccess::OwnerOnly);
        !written.ok()) {
        // Leave no data folder behind, so that the next start is a first start again.
        ::rmdir(folder.c_str());
        return platform::Status::failure("cannot write the first administrator credential: "
                                         + written.message());
    }
    return platform::Status::success();
}
