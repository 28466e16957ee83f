#include "app/admin_credential.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QSaveFile>

#include <cstdio>
#include <filesystem>

#include "platform/paths.h"
#include "resources/admin_default.h"

namespace {

// Larger than any credential file; a bigger one is not ours.
constexpr qint64 kMaxFileBytes = 64 * 1024;

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Equal lengths are compared byte by byte without an early exit, so the time
// taken does not tell how much of a guess was right.
bool constantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

std::optional<AdminCredential> defaultCredential()
{
    return AdminCredential::parse(QByteArray(adminDefaultIni()));
}

// Writes the default credential file whole (or not at all), readable by the
// workstation's user only.
bool writeDefaultFile(const std::filesystem::path& hostPath)
{
    paths::createFolder("C:\\DR_DATA");
    QSaveFile file(QString::fromStdString(hostPath.string()));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text(adminDefaultIni());
    if (file.write(text) != text.size())
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.commit();
}

} // namespace

QByteArray AdminCredential::hashPassword(const QByteArray& salt, const QString& password)
{
    return sha256(salt + password.toUtf8());
}

std::optional<AdminCredential> AdminCredential::parse(const QByteArray& iniText)
{
    bool inLogin = false;
    std::optional<QByteArray> id, salt, hash;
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
        else if (key == "salt" && !salt)
            salt = value;
        else if (key == "passwordsha256" && !hash)
            hash = value;
    }
    if (!id || id->isEmpty() || !salt || salt->isEmpty() || !hash)
        return std::nullopt;
    const QByteArray digest = QByteArray::fromHex(*hash);
    if (hash->size() != 64 || digest.size() != 32 || digest.toHex() != hash->toLower())
        return std::nullopt;
    return AdminCredential{QString::fromUtf8(*id), *salt, digest};
}

std::optional<AdminCredential> AdminCredential::load()
{
    const std::filesystem::path existing = paths::findExisting(kAdminCredentialPath);
    std::error_code error;
    const bool exists = std::filesystem::exists(existing, error);
    if (error) {
        // Not knowing whether the file is there is no reason to fall back on the default.
        std::fprintf(stderr, "login: cannot look for %s (%s); no administrator login is possible\n",
                     existing.c_str(), error.message().c_str());
        return std::nullopt;
    }
    if (!exists) {
        if (!writeDefaultFile(paths::toHostPath(kAdminCredentialPath)))
            std::fprintf(stderr,
                         "login: cannot create %s; using the default administrator credential\n",
                         paths::toHostPath(kAdminCredentialPath).c_str());
        return defaultCredential();
    }

    QFile file(QString::fromStdString(existing.string()));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes) {
        std::fprintf(stderr, "login: cannot read %s; no administrator login is possible\n",
                     existing.c_str());
        return std::nullopt;
    }
    std::optional<AdminCredential> credential = parse(file.readAll());
    if (!credential)
        std::fprintf(stderr,
                     "login: %s holds no valid [Login] ID, Salt and PasswordSha256; "
                     "no administrator login is possible\n",
                     existing.c_str());
    return credential;
}

bool AdminCredential::matches(const QString& givenId, const QString& password) const
{
    // Both checks always run, and the ID is compared through its hash so that
    // both comparisons are of equal-length digests.
    const bool idMatches = constantTimeEqual(sha256(givenId.toUtf8()), sha256(id.toUtf8()));
    const bool passwordMatches = constantTimeEqual(hashPassword(salt, password), passwordSha256);
    return idMatches & passwordMatches;
}
