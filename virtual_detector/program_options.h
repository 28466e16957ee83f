// program_options.h - the command line of the virtual-detector program.
#ifndef VD_PROGRAM_OPTIONS_H
#define VD_PROGRAM_OPTIONS_H

#include "detector_server.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vd {

struct Endpoint {
    std::string address;
    std::uint16_t port = 0;
};

struct ProgramOptions {
    ServerOptions server;            // --listen (default 127.0.0.1:7000), --seed, ...
    std::optional<Endpoint> control; // --control
    std::string portsFile;           // --ports-file: where to tell the ports once listening
    bool exitWithParent = false;     // --exit-with-parent
    bool help = false;
};

// Reads argv[1..]; nothing, with a one-line reason in error, when an option
// is unknown, lacks its value, or its value is not of its form: ADDR:PORT
// with PORT decimal digits up to 65535, a seed decimal digits up to 2^64 - 1.
std::optional<ProgramOptions> parseProgramOptions(int argc, const char* const* argv,
                                                  std::string& error);
const char* programUsage();

} // namespace vd

#endif
