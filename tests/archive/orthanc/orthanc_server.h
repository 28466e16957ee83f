// Orthanc (Debian's /usr/sbin/Orthanc) as a real archive for tests and the
// benchmark: a configuration of its own in a folder (storage, index and log
// there, no plugins, no remote access, no authentication) on free loopback
// ports. Orthanc listens on every interface of its network namespace, so it
// is only started in a namespace whose one interface is loopback
// (scripts/in-loopback-netns.sh makes one).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace orthanc_test {

inline constexpr const char* kAeTitle = "ORTHANC";

struct OrthancPorts {
    std::uint16_t dicom = 0; // 0: a free port
    std::uint16_t http = 0;  // 0: a free port
};

// True when this process's network namespace has no interface but "lo";
// otherwise false with the reason.
bool onlyLoopback(std::string& why);

class OrthancServer {
public:
    // Writes the configuration into `folder` (created), starts Orthanc and
    // waits until both ports answer. `detached`: Orthanc outlives this process
    // (for a ctest fixture that stops it later by pid) and ends by itself
    // after an hour at the latest; otherwise it ends with this process.
    // Returns nothing and sets `error` (with the end of Orthanc's log) on failure.
    // `moreSettings`: further "Key" : value lines of its configuration, each
    // ending in a comma (DICOM TLS, for one).
    static std::unique_ptr<OrthancServer> start(const std::filesystem::path& folder,
                                                OrthancPorts ports, bool detached,
                                                std::string& error,
                                                const std::string& moreSettings = {});
    // Stops Orthanc unless it was detached.
    ~OrthancServer();

    // Stops Orthanc (SIGTERM, then SIGKILL after 10 s) and waits for it.
    void stop();
    pid_t pid() const { return m_pid; }
    const OrthancPorts& ports() const { return m_ports; }

    // Stops a detached Orthanc started by another process.
    static bool stopByPid(pid_t pid);

private:
    OrthancServer(pid_t pid, OrthancPorts ports, bool detached)
        : m_pid(pid), m_ports(ports), m_bDetached(detached)
    {
    }

    pid_t m_pid;
    OrthancPorts m_ports;
    bool m_bDetached;
};

} // namespace orthanc_test
