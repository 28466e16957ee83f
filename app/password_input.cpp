#include "app/password_input.h"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <QStringDecoder>

#include "app/admin_credential.h"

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

} // namespace

std::optional<QString> readNewPassword(std::FILE* in, const std::string& prompt,
                                       std::string& whyNot)
{
    const auto fail = [&whyNot](std::string reason) -> std::optional<QString> {
        whyNot = std::move(reason);
        return std::nullopt;
    };
    Secret password;
    bool tooLong = false;
    if (::isatty(fileno(in))) {
        Secret again;
        if (!askWithoutEcho(in, prompt.c_str(), password, tooLong)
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
    return text;
}
