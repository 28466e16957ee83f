// virtual-detector: the detector simulator as a program.
//
//   virtual-detector [--listen ADDR:PORT] [--control ADDR:PORT] [--seed N]
//                    [--ports-file PATH] [--exit-with-parent] [--pace-gbit]
//                    [--allow-remote] [--verbose] [--help]
//
// Listens on 127.0.0.1:7000 unless told otherwise and refuses a non-loopback
// address without --allow-remote. Prints nothing unless --verbose is given or
// something goes wrong. Ends cleanly on SIGTERM or SIGINT. Started by hand it
// outlives the shell that started it (SIGHUP is ignored); a parent that wants
// it gone with itself, as the console does, gives --exit-with-parent. A
// parent that lets it choose its ports (port 0) reads them from --ports-file.
#include "control_channel.h"
#include "detector_server.h"
#include "program_options.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Writes the ports to a file beside path and renames it into place, so that
// a reader sees the whole file or none.
bool writePortsFile(const std::string& path, std::uint16_t listenPort,
                    const vd::ControlServer* control, std::string& error)
{
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file) {
        error = "cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    std::fprintf(file, "listen-port %u\n", unsigned(listenPort));
    if (control)
        std::fprintf(file, "control-port %u\n", unsigned(control->port()));
    const bool written = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const pid_t parent = ::getppid();
    std::string problem;
    const auto options = vd::parseProgramOptions(argc, argv, problem);
    if (!options) {
        std::fprintf(stderr, "virtual-detector: %s (--help lists the options)\n", problem.c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(vd::programUsage(), stdout);
        return 0;
    }
    if (options->exitWithParent) {
        // A parent that died before main() began cannot be seen from here
        // (this process has a new parent by then), so a launcher sets
        // PR_SET_PDEATHSIG in its child as well.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) // the parent is gone already
            return 0;
    }
    // Closing the terminal it was started from does not end it.
    std::signal(SIGHUP, SIG_IGN);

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
    if (!options->portsFile.empty()
        && !writePortsFile(options->portsFile, detector.port(), controlServer.get(), error)) {
        std::fprintf(stderr, "virtual-detector: %s\n", error.c_str());
        return 1;
    }
    if (options->server.verbose)
        std::fprintf(stderr, "virtual-detector: listening on %s:%u\n",
                     options->server.address.c_str(), unsigned(detector.port()));

    int received = 0;
    sigwait(&signals, &received);
    if (controlServer)
        controlServer->stop();
    detector.stop();
    if (!options->portsFile.empty())
        std::remove(options->portsFile.c_str());
    return 0;
}
