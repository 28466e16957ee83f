/*
 * Stores the pid and ports of the shared Orthanc as one text line, "pid dicom http" (for example
 * "4321 4242 8042"), in orthanc.state inside a folder. The fixture program writes it after
 * starting Orthanc and reads it again to stop it, and the tests find the folder through
 * VELA_ORTHANC_STATE.
 */
#include "fixture_state.h"

#include <cstdlib>
#include <fstream>

namespace orthanc_test {

namespace {

constexpr const char* kStateFile = "orthanc.state";

} // namespace

bool writeFixtureState(const std::filesystem::path& folder, const FixtureState& state)
{
    std::ofstream out(folder / kStateFile);
    // The write counts as successful only if the stream is still good after this line.
    out << state.pid << ' ' << state.ports.dicom << ' ' << state.ports.http << '\n';
    return bool(out);
}

bool readFixtureState(const std::filesystem::path& folder, FixtureState& state)
{
    std::ifstream in(folder / kStateFile);
    // Fails if the file is missing or if any of the three numbers cannot be parsed.
    return bool(in >> state.pid >> state.ports.dicom >> state.ports.http);
}

bool sharedOrthanc(OrthancPorts& ports, std::string& why)
{
    const char* folder = std::getenv("VELA_ORTHANC_STATE");
    FixtureState state;
    // An unset variable and an unreadable state file give the same reason, and `ports` is then
    // left unchanged.
    if (folder == nullptr || !readFixtureState(folder, state)) {
        why = "the Orthanc fixture has not run (VELA_ORTHANC_STATE; run the tests with ctest)";
        return false;
    }
    ports = state.ports;
    return true;
}

std::filesystem::path sharedOrthancFolder()
{
    const char* folder = std::getenv("VELA_ORTHANC_STATE");
    return folder == nullptr ? std::filesystem::path() : std::filesystem::path(folder);
}

} // namespace orthanc_test
