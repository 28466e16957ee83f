/*
 * Sets the administrator password from the command line. It reads and confirms a new password,
 * keeps the existing administrator ID when the current credential reads back and otherwise uses
 * "admin", then hashes and saves the credential and audits the change. Any failure prints its
 * reason to stderr and returns 1.
 */
#include "app/set_admin_password.h"

#include <QString>

#include <optional>
#include <string>

#include "app/admin_credential.h"
#include "app/password_input.h"
#include "app/vela_audit.h"
#include "platform/paths.h"

namespace {

int fail(const std::string& reason)
{
    std::fprintf(stderr, "vela: --set-admin-password: %s; nothing was changed\n", reason.c_str());
    return 1;
}

} // namespace

int setAdminPassword(std::FILE* in)
{
    std::string whyNot;
    const std::optional<QString> text = readNewPassword(in, "New administrator password: ", whyNot);
    if (!text)
        return fail(whyNot);

    // Keep the ID the administrator chose, when the file there can be trusted.
    const std::optional<AdminCredential> current = AdminCredential::read(whyNot);
    // A missing or refused credential falls back to the ID "admin"; whyNot is reused here and its
    // reason is dropped.
    const QString id = current ? current->id : QStringLiteral("admin");

    if (!paths::createFolder(kAdminDataFolder))
        return fail("cannot create " + paths::toHostPath(kAdminDataFolder).string());
    const std::optional<AdminCredential> credential = AdminCredential::create(id, *text);
    if (!credential)
        return fail("cannot compute the Argon2id hash (out of memory?)");
    if (const platform::Status saved = credential->save(); !saved.ok()) {
        // A failed save is audited as a failure under the same ID before its reason is printed.
        auditCommandLine("password.changed", id.toStdString(), audit::kFailure);
        return fail(saved.message());
    }
    auditCommandLine("password.changed", id.toStdString());
    std::printf("vela: the administrator password of ID \"%s\" is set in %s\n",
                id.toUtf8().constData(), paths::findExisting(kAdminCredentialPath).c_str());
    return 0;
}
