// orthanc-fixture start|stop FOLDER: the ctest fixture around the archive
// tests. start runs Orthanc detached with its configuration, storage and log
// in FOLDER and records its pid and ports there; stop ends it and removes
// FOLDER. Exit status 0 on success, 1 on failure (with the reason on stderr).
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "fixture_state.h"
#include "orthanc_server.h"

namespace fs = std::filesystem;
using namespace orthanc_test;

namespace {

void stopLeftover(const fs::path& folder)
{
    FixtureState state;
    if (readFixtureState(folder, state))
        OrthancServer::stopByPid(state.pid);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::string(argv[1]) != "start" && std::string(argv[1]) != "stop")) {
        std::fprintf(stderr, "usage: orthanc-fixture start|stop FOLDER\n");
        return 2;
    }
    const fs::path folder = argv[2];
    stopLeftover(folder); // a run that was cut short may have left one
    if (std::string(argv[1]) == "stop")
        return 0;

    std::string error;
    auto server = OrthancServer::start(folder, {}, true, error);
    if (!server) {
        std::fprintf(stderr, "orthanc-fixture: %s\n", error.c_str());
        return 1;
    }
    if (!writeFixtureState(folder, {server->pid(), server->ports()})) {
        OrthancServer::stopByPid(server->pid());
        std::fprintf(stderr, "orthanc-fixture: cannot write the state into %s\n", folder.c_str());
        return 1;
    }
    std::printf("Orthanc %s on 127.0.0.1: DICOM port %u, HTTP port %u (pid %d)\n", kAeTitle,
                unsigned(server->ports().dicom), unsigned(server->ports().http),
                int(server->pid()));
    return 0;
}
