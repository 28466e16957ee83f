// The shared Orthanc of the archive tests: started by `orthanc-fixture start
// DIR` before them (a ctest fixture), found by the tests through the folder
// named in VELA_ORTHANC_STATE, and stopped by `orthanc-fixture stop DIR`.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "orthanc_server.h"

namespace orthanc_test {

struct FixtureState {
    pid_t pid = -1;
    OrthancPorts ports;
};

bool writeFixtureState(const std::filesystem::path& folder, const FixtureState& state);
bool readFixtureState(const std::filesystem::path& folder, FixtureState& state);

// The shared Orthanc's ports, from VELA_ORTHANC_STATE; false with the reason
// when the fixture did not run.
bool sharedOrthanc(OrthancPorts& ports, std::string& why);

// The shared Orthanc's folder (VELA_ORTHANC_STATE); empty when the fixture did not run.
std::filesystem::path sharedOrthancFolder();

} // namespace orthanc_test
