/*
 * Checks the archive settings and reads or writes the "AET@HOST:PORT" form. checkPacsConnection
 * runs its checks in a fixed order and returns the first failure, ending with the TLS check;
 * parsePacsAddress applies the same host and AE title rules to text, and describe produces the
 * form it reads.
 */
#include "archive_io/pacs_connection.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

namespace archive {

bool isValidHost(std::string_view host)
{
    return !host.empty() && host.size() <= 253 && host.front() != '-'
        && std::all_of(host.begin(), host.end(), [](char c) {
               // The cast keeps a negative char, from a byte above 0x7F, away from std::isalnum,
               // where it would be undefined.
               return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
           });
}

bool isValidAeTitle(std::string_view title)
{
    // A byte above 0x7E fails the range test, and so does one above 0x7F where char is signed and
    // turns negative; the last test turns down a title of spaces only.
    return !title.empty() && title.size() <= 16
        && std::all_of(title.begin(), title.end(),
                       [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; })
        && title.find_first_not_of(' ') != std::string_view::npos;
}

Status checkPacsConnection(const PacsConnection& connection)
{
    if (connection.host.empty())
        return Status::failure("no archive configured (the host is blank)");
    if (!isValidHost(connection.host))
        return Status::failure("the archive host '" + connection.host
                               + "' is not a host name or address");
    // The field holds at most 65535, so zero is the only port out of range.
    if (connection.port == 0)
        return Status::failure("the archive port must be 1 to 65535");
    if (!isValidAeTitle(connection.calledAeTitle))
        return Status::failure("the archive's AE title '" + connection.calledAeTitle
                               + "' must be 1 to 16 characters without a backslash");
    if (!isValidAeTitle(connection.callingAeTitle))
        return Status::failure("the calling AE title '" + connection.callingAeTitle
                               + "' must be 1 to 16 characters without a backslash");
    if (connection.timeoutSeconds < 1 || connection.timeoutSeconds > kLongestTimeoutSeconds)
        return Status::failure("the time-out must be 1 to " + std::to_string(kLongestTimeoutSeconds)
                               + " seconds");
    return checkDicomTls(connection.tls);
}

Status parsePacsAddress(std::string_view address, PacsConnection& connection)
{
    const auto wrong = [&] {
        return Status::failure("'" + std::string(address) + "' is not AET@HOST:PORT");
    };
    const std::size_t at = address.find('@');
    const std::size_t colon = address.rfind(':');
    if (at == std::string_view::npos || colon == std::string_view::npos || colon < at)
        return wrong();
    const std::string_view title = address.substr(0, at);
    const std::string_view host = address.substr(at + 1, colon - at - 1);
    const std::string_view portText = address.substr(colon + 1);
    unsigned port = 0;
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars fails on an empty port and stops early on "104x", which the end test catches;
    // "70000" parses but is above 65535. No field of `connection` is written until every check has
    // passed.
    if (!isValidAeTitle(title) || !isValidHost(host) || error != std::errc()
        || end != portText.data() + portText.size() || port == 0 || port > 65535)
        return wrong();
    connection.calledAeTitle = std::string(title);
    connection.host = std::string(host);
    connection.port = std::uint16_t(port);
    return Status::success();
}

std::string describe(const PacsConnection& connection)
{
    return connection.calledAeTitle + "@" + connection.host + ":" + std::to_string(connection.port);
}

} // namespace archive
