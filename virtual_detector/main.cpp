// virtual-detector: the detector simulator as a program.
//
//   virtual-detector [--listen ADDR:PORT] [--control ADDR:PORT] [--seed N]
//                    [--pace-gbit] [--allow-remote] [--verbose] [--help]
//
// Listens on 127.0.0.1:7000 unless told otherwise and refuses a non-loopback
// address without --allow-remote. Prints nothing unless --verbose is given or
// something goes wrong. Ends cleanly on SIGTERM or SIGINT, and when the
// process that started it dies (the console starts it as a child).
#include "control_channel.h"
#include "detector_server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

void usage(std::FILE* out)
{
    std::fputs("usage: virtual-detector [--listen ADDR:PORT] [--control ADDR:PORT] [--seed N]\n"
               "                        [--pace-gbit] [--allow-remote] [--verbose] [--help]\n"
               "  --listen ADDR:PORT   where consoles connect (default 127.0.0.1:7000)\n"
               "  --control ADDR:PORT  loopback text control channel (see PROTOCOL.md)\n"
               "  --seed N             panel and noise seed (default 1)\n"
               "  --pace-gbit          send frames no faster than a 1 Gbit/s link\n"
               "  --allow-remote       allow a non-loopback listen address\n"
               "  --verbose            protocol diagnostics on stderr\n",
               out);
}

bool parseEndpoint(const std::string& text, std::string& address, std::uint16_t& port)
{
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    char* end = nullptr;
    long value = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (!end || *end != '\0' || end == text.c_str() + colon + 1 || value < 0 || value > 65535)
        return false;
    address = text.substr(0, colon);
    port = std::uint16_t(value);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Ends with the parent; and if the parent is already gone, end now.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        return 0;

    vd::ServerOptions options;
    options.port = 7000;
    std::string controlAddress;
    std::uint16_t controlPort = 0;
    bool control = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "virtual-detector: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--listen") {
            if (!parseEndpoint(value("--listen"), options.address, options.port)) {
                std::fprintf(stderr, "virtual-detector: --listen wants ADDR:PORT\n");
                return 2;
            }
        } else if (arg == "--control") {
            if (!parseEndpoint(value("--control"), controlAddress, controlPort)) {
                std::fprintf(stderr, "virtual-detector: --control wants ADDR:PORT\n");
                return 2;
            }
            control = true;
        } else if (arg == "--seed") {
            char* end = nullptr;
            const char* text = value("--seed");
            options.seed = std::strtoull(text, &end, 10);
            if (!end || *end != '\0' || end == text) {
                std::fprintf(stderr, "virtual-detector: --seed wants a number\n");
                return 2;
            }
        } else if (arg == "--pace-gbit") {
            options.paceGbit = true;
        } else if (arg == "--allow-remote") {
            options.allowRemote = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "virtual-detector: unknown option %s\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }

    // Signals are taken by sigwait below, never by the server's threads.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    vd::VirtualDetector detector(options);
    std::string error;
    if (!detector.start(&error)) {
        std::fprintf(stderr, "virtual-detector: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<vd::ControlServer> controlServer;
    if (control) {
        controlServer = std::make_unique<vd::ControlServer>(detector);
        if (!controlServer->start(controlAddress, controlPort, &error)) {
            std::fprintf(stderr, "virtual-detector: %s\n", error.c_str());
            return 1;
        }
    }
    if (options.verbose)
        std::fprintf(stderr, "virtual-detector: listening on %s:%u\n", options.address.c_str(),
                     unsigned(detector.port()));

    int received = 0;
    sigwait(&signals, &received);
    if (controlServer)
        controlServer->stop();
    detector.stop();
    return 0;
}
