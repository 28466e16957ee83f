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
#include "program_options.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    // Ends with the parent; and if the parent is already gone, end now.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        return 0;

    std::string problem;
    const auto options = vd::parseProgramOptions(argc, argv, problem);
    if (!options) {
        std::fprintf(stderr, "virtual-detector: %s\n", problem.c_str());
        std::fputs(vd::programUsage(), stderr);
        return 2;
    }
    if (options->help) {
        std::fputs(vd::programUsage(), stdout);
        return 0;
    }

    // Signals are taken by sigwait below, never by the server's threads.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    vd::VirtualDetector detector(options->server);
    std::string error;
    if (!detector.start(&error)) {
        std::fprintf(stderr, "virtual-detector: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<vd::ControlServer> controlServer;
    if (options->control) {
        controlServer = std::make_unique<vd::ControlServer>(detector);
        if (!controlServer->start(options->control->address, options->control->port, &error)) {
            std::fprintf(stderr, "virtual-detector: %s\n", error.c_str());
            return 1;
        }
    }
    if (options->server.verbose)
        std::fprintf(stderr, "virtual-detector: listening on %s:%u\n",
                     options->server.address.c_str(), unsigned(detector.port()));

    int received = 0;
    sigwait(&signals, &received);
    if (controlServer)
        controlServer->stop();
    detector.stop();
    return 0;
}
