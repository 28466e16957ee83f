// program_options.cpp - reading the virtual-detector command line, strictly.
#include "program_options.h"

#include <charconv>
#include <string_view>

namespace vd {
namespace {

// Decimal digits only (no sign, spaces or base prefix), within the type.
template <typename Unsigned>
std::optional<Unsigned> parseDigits(std::string_view text)
{
    // All of the text must be digits and must be consumed. A number beyond the type, such as 65536
    // for a uint16_t port or 18446744073709551616 for the seed, is reported by from_chars as out
    // of range and refused.
    Unsigned value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos
        || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The split is at the last colon, so an address containing colons keeps them: "::1:7000" gives
// "::1" and port 7000. The address text itself is not checked here.
std::optional<Endpoint> parseEndpoint(std::string_view text)
{
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    auto port = parseDigits<std::uint16_t>(text.substr(colon + 1));
    if (!port)
        return std::nullopt;
    // Port 0 passes, since it asks for any free port.
    return Endpoint{std::string(text.substr(0, colon)), *port};
}

} // namespace

const char* programUsage()
{
    // The text is a string literal with static storage, so the pointer stays valid for the whole
    // run.
    return "usage: virtual-detector [--listen ADDR:PORT] [--control ADDR:PORT] [--seed N]\n"
           "                        [--ports-file PATH] [--exit-with-parent] [--pace-gbit]\n"
           "                        [--pace-exposure] [--allow-remote] [--verbose] [--help]\n"
           "  --listen ADDR:PORT   where consoles connect (default 127.0.0.1:7000; port 0: any\n"
           "                       free port)\n"
           "  --control ADDR:PORT  loopback text control channel, the X-ray generator's\n"
           "                       (port 0: any free port; see PROTOCOL.md)\n"
           "  --seed N             panel and noise seed, 0 to 18446744073709551615 (default 1)\n"
           "  --ports-file PATH    once listening, write \"listen-port N\" and, with --control,\n"
           "                       \"control-port N\" lines to PATH (whole, by rename); removed\n"
           "                       again on a clean exit\n"
           "  --exit-with-parent   end when the process that started this one ends (without\n"
           "                       it, the program outlives the shell that started it)\n"
           "  --pace-gbit          send frames no faster than a 1 Gbit/s link\n"
           "  --pace-exposure      send a frame no sooner than its exposure period (EXPPER)\n"
           "                       after the ready command that asked for it\n"
           "  --allow-remote       allow a non-loopback listen address\n"
           "  --verbose            protocol diagnostics on stderr\n"
           "One console at a time; a connection that has not greeted within 5 s is closed.\n"
           "The control channel serves up to 8 clients (PROTOCOL.md has its commands).\n"
           "Ends with status 0 on SIGTERM or SIGINT; SIGHUP is ignored. Status 1: it cannot\n"
           "start; 2: bad options.\n"
           "\n"
           "Physical model (control commands \"model physical\", \"kerma UGY\", \"lag F\",\n"
           "\"scene edge|edge-vertical\"; PROTOCOL.md has the details):\n"
           "  kerma        detector air kerma per frame in uGy: dose rate x EXPPER / gain\n"
           "  pixel pitch  0.139 mm (3072 pixels over about 427 mm)\n"
           "  beam         RQA5, 29653 photons per mm2 per uGy\n"
           "  gain         1000 ADU per uGy above the offset of 1000 ADU\n"
           "  efficiency   0.7 of the photons absorbed, each giving the same signal\n"
           "  blur         Gaussian scintillator spread, sigma 0.7 pixel (0.097 mm), on the\n"
           "               signal and its quantum noise\n"
           "  electronics  4 ADU of white noise per pixel after the blur\n"
           "  lag          0 to 0.2 of the previous frame's mean signal (default 0)\n"
           "  edge         an opaque plate (3 % transmission) over half the panel, its edge\n"
           "               through the centre tilted 2.5 degrees\n";
}

std::optional<ProgramOptions> parseProgramOptions(int argc, const char* const* argv,
                                                  std::string& error)
{
    ProgramOptions options;
    // Only the port gets its default here; the other server fields keep ProgramOptions' own
    // defaults. A repeated option overwrites the earlier value.
    options.server.port = 7000;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // This takes the next argument as the value and moves i past it, so the loop does not read
        // the value as an option. Whatever follows is taken, so "--seed --verbose" fails as a bad
        // number rather than as a missing value.
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) {
                error = std::string(arg) + " needs a value";
                return std::nullopt;
            }
            return std::string_view(argv[++i]);
        };
        if (arg == "--listen" || arg == "--control") {
            auto text = value();
            if (!text)
                return std::nullopt;
            auto endpoint = parseEndpoint(*text);
            if (!endpoint) {
                error = std::string(arg) + " wants ADDR:PORT with PORT 0 to 65535";
                return std::nullopt;
            }
            // --control fills the optional endpoint, and its presence is what makes main start the
            // control server. --listen only replaces the listening address and port.
            if (arg == "--control") {
                options.control = *endpoint;
            } else {
                options.server.address = endpoint->address;
                options.server.port = endpoint->port;
            }
        } else if (arg == "--seed") {
            auto text = value();
            if (!text)
                return std::nullopt;
            auto seed = parseDigits<std::uint64_t>(*text);
            if (!seed) {
                error = "--seed wants a number from 0 to 18446744073709551615";
                return std::nullopt;
            }
            options.server.seed = *seed;
        } else if (arg == "--ports-file") {
            auto text = value();
            if (!text)
                return std::nullopt;
            // An empty path is refused because main takes an empty portsFile to mean that no ports
            // file is wanted.
            if (text->empty()) {
                error = "--ports-file wants a path";
                return std::nullopt;
            }
            options.portsFile = *text;
        } else if (arg == "--exit-with-parent") {
            options.exitWithParent = true;
        } else if (arg == "--pace-gbit") {
            options.server.paceGbit = true;
        } else if (arg == "--pace-exposure") {
            options.server.paceExposure = true;
        } else if (arg == "--allow-remote") {
            options.server.allowRemote = true;
        } else if (arg == "--verbose") {
            options.server.verbose = true;
        } else if (arg == "--help" || arg == "-h") {
            // This only sets a flag, and parsing goes on. So an unknown or malformed option
            // anywhere on the line still ends in an error rather than the usage text.
            options.help = true;
        } else {
            // Any argument not listed, including a positional one, ends parsing with its text in
            // the error, and nothing parsed so far is returned.
            error = "unknown option " + std::string(arg);
            return std::nullopt;
        }
    }
    return options;
}

} // namespace vd
