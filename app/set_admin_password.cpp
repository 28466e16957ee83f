#include "app/set_admin_password.h"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <QString>
#include <QStringDecoder>

#include <optional>
#include <string>

#include "app/admin_credential.h"
#include "app/vela_audit.h"
#include "platform/paths.h"

namespace {

constexpr std::size_t kMaxPasswordBytes = kMaxAdminPasswordBytes;

// Wipes the text when it goes, so the password does not linger in freed memory.
struct Secret {
    std::string text;
    ~Secret() { sodium_memzero(text.data(), text.size()); }
};

// One line without its line end; nothing at end of input before any character.
bool readLine(std::FILE* in, Secret& line, bool& tooLong)
{
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        if (line.text.size() == kMaxPasswordBytes)
            tooLong = true;
        else
            line.text += char(c);
    }
    if (!line.text.empty() && line.text.back() == '\r')
        line.text.pop_back();
    return any;
}

// Asks on the terminal with echo off, restoring it afterwards.
bool askWithoutEcho(std::FILE* in, const char* prompt, Secret& line, bool& tooLong)
{
    const int fd = fileno(in);
    termios saved{};
    const bool canHide = ::tcgetattr(fd, &saved) == 0;
    if (canHide) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    const bool got = readLine(in, line, tooLong);
    if (canHide) {
        ::tcsetattr(fd, TCSAFLUSH, &saved);
        std::fputc('\n', stderr); // the Enter the terminal did not echo
    }
    return got;
}

int fail(const std::string& reason)
{
    std::fprintf(stderr, "vela: --set-admin-password: %s; nothing was changed\n", reason.c_str());
    return 1;
}

} // namespace

int setAdminPassword(std::FILE* in)
{
    Secret password;
    bool tooLong = false;
    if (::isatty(fileno(in))) {
        Secret again;
        if (!askWithoutEcho(in, "New administrator password: ", password, tooLong)
            || !askWithoutEcho(in, "Type it again: ", again, tooLong))
            return fail("no password given");
        if (password.text != again.text)
            return fail("the two passwords differ");
    } else if (!readLine(in, password, tooLong)) {
        return fail("no password on standard input");
    }
    if (tooLong)
        return fail("the password is longer than " + std::to_string(kMaxPasswordBytes) + " bytes");
    if (password.text.empty())
        return fail("the password is empty");
    // Decoding would turn bad bytes into U+FFFD, and the password stored would
    // not be the one typed.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text =
        utf8.decode(QByteArrayView(password.text.data(), qsizetype(password.text.size())));
    if (utf8.hasError())
        return fail("the password is not valid UTF-8 text");

    // Keep the ID the administrator chose, when the file there can be trusted.
    std::string whyNot;
    const std::optional<AdminCredential> current = AdminCredential::read(whyNot);
    const QString id = current ? current->id : QStringLiteral("admin");

    if (!paths::createFolder(kAdminDataFolder))
        return fail("cannot create " + paths::toHostPath(kAdminDataFolder).string());
    const std::optional<AdminCredential> credential = AdminCredential::create(id, text);
    if (!credential)
        return fail("cannot compute the Argon2id hash (out of memory?)");
    if (std::optional<std::string> error = credential->save()) {
        auditCommandLine("password.changed", id.toStdString(), audit::kFailure);
        return fail(*error);
    }
    auditCommandLine("password.changed", id.toStdString());
    std::printf("vela: the administrator password of ID \"%s\" is set in %s\n",
                id.toUtf8().constData(), paths::findExisting(kAdminCredentialPath).c_str());
    return 0;
}
