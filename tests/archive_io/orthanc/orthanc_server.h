// Orthanc (Debian's /usr/sbin/Orthanc) as a real archive for tests and the
// benchmark: a configuration of its own in a folder (storage, index and log
// there, the modality worklist plugin and no other, no remote access, no
// authentication) on free loopback
// ports. Orthanc listens on every interface of its network namespace, so it
// is only started in a namespace whose one interface is loopback
// (scripts/in-loopback-netns.sh makes one).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orthanc_test {

inline constexpr const char* kAeTitle = "ORTHANC";
// Debian's modality worklist plugin: Orthanc answers worklist queries from
// the .wl files in worklistFolder() (written by the tests with dump2dcm).
inline constexpr const char* kWorklistPlugin = "/usr/share/orthanc/plugins/libModalityWorklists.so";

struct OrthancPorts {
    std::uint16_t dicom = 0; // 0: a free port
    std::uint16_t http = 0;  // 0: a free port
};

// A modality Orthanc knows: where it reports storage commitment to.
struct Modality {
    std::string aeTitle;
    std::uint16_t port = 0;   // on 127.0.0.1
    bool useDicomTls = false; // reached over DICOM TLS (Orthanc's own TLS settings)
};

// What the configuration holds beyond the defaults.
struct OrthancOptions {
    std::vector<Modality> modalities;
    // Non-zero: the index lives in PostgreSQL on 127.0.0.1 at this port
    // (database "orthanc", user `postgresqlUser`, no password), through
    // Debian's orthanc-postgresql plugin.
    std::uint16_t postgresqlPort = 0;
    std::string postgresqlUser = "orthanc";
    int dicomThreads = 2;
    // Further "Key" : value lines of the configuration, each ending ",\n".
    std::string moreSettings;
};

// The configuration lines of Orthanc's DICOM TLS (its `moreSettings`): its
// certificate and key `archive`.pem/.key in `certificates`, and ca.pem there
// as the CA it trusts for the peer's certificate, which it requires.
std::string dicomTlsSettings(const std::filesystem::path& certificates, const std::string& archive);

// The last 2,000 characters of a log file, for an error message.
std::string logTail(const std::filesystem::path& log);

// A loopback port nobody listens on now (bound and closed again).
std::uint16_t freeLoopbackPort();

// Where the Orthanc started in `folder` reads its worklist files.
std::filesystem::path worklistFolder(const std::filesystem::path& folder);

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
                                                const OrthancOptions& options = {});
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
