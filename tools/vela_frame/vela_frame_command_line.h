// The command line of vela-frame's archive commands: "--name value" options,
// flags and operands; and the TLS options of every command that reaches the
// archive (send, echo, worklist, reject), read the same way for each.
#pragma once

#include <charconv>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "archive_io/pacs_connection.h"

namespace vela_frame {

// The words after the command. `error` names the first option that is
// unknown or lacks its value.
struct CommandLine {
    std::map<std::string, std::string> values;
    std::vector<std::string> flags;
    std::vector<std::string> operands;
    std::string error;

    bool has(std::string_view flag) const;
    // The option's value; nullptr when it was not given.
    const std::string* value(const std::string& option) const;
};

// Options in `valued` take a value; those in `flags` do not; every other
// word starting with '-' is an error.
CommandLine parseCommandLine(int argc, char** argv, const std::vector<std::string_view>& valued,
                             const std::vector<std::string_view>& flags);

template <typename Number>
bool readNumber(const std::string& text, Number& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// --tls-cert CERT.pem, --tls-key KEY.pem, --tls-ca CA.pem; and the flags
// --tls, --tls-no-verify. Inline, so that they are made before any option
// list of a file that includes this one.
inline const std::vector<std::string_view> kTlsOptions = {"--tls-cert", "--tls-key", "--tls-ca"};
inline const std::vector<std::string_view> kTlsFlags = {"--tls", "--tls-no-verify"};

// The TLS options into `tls`; returns a usage message when they do not go
// together (the ones of --tls without it, a CA with --tls-no-verify).
std::string readTlsOptions(const CommandLine& line, archive::DicomTls& tls);

// Reads `addressOption` (AET@HOST:PORT), --calling, --timeout and the TLS
// options into `connection` and checks it whole; returns a usage message on
// error.
std::string readConnection(const CommandLine& line, const std::string& addressOption,
                           archive::PacsConnection& connection);

// `first` followed by `second`, for a command's options with the TLS ones.
std::vector<std::string_view> joined(std::vector<std::string_view> first,
                                     const std::vector<std::string_view>& second);

} // namespace vela_frame
