/*
 * Splits the words after the command into valued options, flags and operands, and reads the
 * connection and TLS options that the archive commands share. parseCommandLine runs first.
 * readConnection then takes the address, calling title, timeout and TLS settings from its result,
 * with readTlsOptions checking the TLS ones, and archive functions parse and check the whole
 * connection.
 */
#include "vela_frame_command_line.h"

#include <algorithm>
#include <utility>

namespace vela_frame {

bool CommandLine::has(std::string_view flag) const
{
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

const std::string* CommandLine::value(const std::string& option) const
{
    const auto found = values.find(option);
    return found == values.end() ? nullptr : &found->second;
}

CommandLine parseCommandLine(int argc, char** argv, const std::vector<std::string_view>& valued,
                             const std::vector<std::string_view>& flags)
{
    CommandLine line;
    // Starts at argv[2], after the program and the command, and stops at the first error. A lone
    // "-" is an operand. A valued option takes the next word even when it starts with '-', so
    // "--to --calling" sets --to to "--calling".
    for (int i = 2; i < argc && line.error.empty(); ++i) {
        const std::string_view word = argv[i];
        if (word.size() < 2 || word[0] != '-') {
            line.operands.emplace_back(word);
        } else if (std::find(flags.begin(), flags.end(), word) != flags.end()) {
            line.flags.emplace_back(word);
        } else if (std::find(valued.begin(), valued.end(), word) == valued.end()) {
            line.error = "unknown option " + std::string(word);
        } else if (i + 1 == argc) {
            line.error = "option " + std::string(word) + " needs a value";
        } else {
            // A repeated option keeps its last value.
            line.values[std::string(word)] = argv[++i];
        }
    }
    return line;
}

std::string readTlsOptions(const CommandLine& line, archive::DicomTls& tls)
{
    tls.enabled = line.has("--tls");
    // A set --tls-no-verify counts as a TLS option below, so it also needs --tls.
    tls.verifyPeer = !line.has("--tls-no-verify");
    // Each pair links an option name to the field it fills; options not given leave their fields
    // as they were.
    for (const auto& [option, path] :
         {std::pair{"--tls-cert", &tls.certificate}, std::pair{"--tls-key", &tls.privateKey},
          std::pair{"--tls-ca", &tls.trustedCa}})
        if (const std::string* value = line.value(option))
            *path = *value;
    const bool tlsOptions = !tls.certificate.empty() || !tls.privateKey.empty()
        || !tls.trustedCa.empty() || !tls.verifyPeer;
    if (tlsOptions && !tls.enabled)
        return "the --tls-... options go with --tls";
    if (!tls.verifyPeer && !tls.trustedCa.empty())
        return "--tls-ca and --tls-no-verify exclude each other";
    return {};
}

std::string readConnection(const CommandLine& line, const std::string& addressOption,
                           archive::PacsConnection& connection)
{
    const std::string* address = line.value(addressOption);
    if (address == nullptr)
        return addressOption + " AET@HOST:PORT is needed";
    if (const archive::Status parsed = archive::parsePacsAddress(*address, connection);
        !parsed.ok())
        return parsed.message();
    if (const std::string* calling = line.value("--calling"))
        connection.callingAeTitle = *calling;
    if (const std::string* timeout = line.value("--timeout"))
        if (!readNumber(*timeout, connection.timeoutSeconds))
            return "--timeout must be a whole number of seconds";
    if (std::string wrong = readTlsOptions(line, connection.tls); !wrong.empty())
        return wrong;
    // Checked last, after every option has been applied.
    if (const archive::Status valid = archive::checkPacsConnection(connection); !valid.ok())
        return valid.message();
    return {};
}

std::vector<std::string_view> joined(std::vector<std::string_view> first,
                                     const std::vector<std::string_view>& second)
{
    // first is taken by value, so the caller's list is not changed.
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

} // namespace vela_frame
