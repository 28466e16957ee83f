/*
 * Starts Orthanc as a child process from a JSON configuration written into a test folder, and
 * stops it again. start first checks that the network namespace has only loopback, then picks free
 * ports, writes orthanc.json, forks and execs Orthanc. In detached mode Orthanc runs under timeout
 * in a new session. start then polls until the HTTP API answers and the DICOM port accepts
 * connections. An OrthancServer holds the child's pid, and stop and the destructor reap it with
 * waitpid. stopByPid ends a detached server from another process by polling its state, because
 * that process cannot wait for a process that is not its child.
 */
#include "orthanc_server.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "http_get.h"

#ifndef ORTHANC_PROGRAM
// These are default program and plugin paths, used when the build does not define them.
#define ORTHANC_PROGRAM "/usr/sbin/Orthanc"
#endif
#ifndef ORTHANC_POSTGRESQL_PLUGIN
#define ORTHANC_POSTGRESQL_PLUGIN "/usr/share/orthanc/plugins/libOrthancPostgreSQLIndex.so"
#endif

namespace orthanc_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string dicomTlsSettings(const fs::path& certificates, const std::string& archive)
{
    const auto file = [&](const std::string& name) {
        return "\"" + (certificates / name).string() + "\"";
    };
    return "  \"DicomTlsEnabled\" : true,\n"
           "  \"DicomTlsCertificate\" : "
        + file(archive + ".pem") + ",\n  \"DicomTlsPrivateKey\" : " + file(archive + ".key")
        + ",\n  \"DicomTlsTrustedCertificates\" : " + file("ca.pem")
        + ",\n  \"DicomTlsRemoteCertificateRequired\" : true,\n";
}

// A log of 5000 characters yields its characters 3000 to 4999. A log of 2000 characters or fewer
// is returned whole.
std::string logTail(const fs::path& log)
{
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

namespace {

bool acceptsConnections(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return connected;
}

// Writes the JSON by hand, so every value placed in a string must itself be valid inside JSON
// quotes.
void writeConfiguration(const fs::path& file, const fs::path& storage, const fs::path& worklists,
                        OrthancPorts ports, const OrthancOptions& options)
{
    // The modality worklist plugin serves the .wl files a test writes.
    const bool withWorklists = fs::exists(kWorklistPlugin);
    std::ofstream out(file);
    out << "{\n"
        << "  \"Name\" : \"vela-archive-test\",\n"
        << "  \"StorageDirectory\" : \"" << storage.string() << "\",\n"
        << "  \"IndexDirectory\" : \"" << storage.string() << "\",\n";
    // The separator puts a comma only between plugin paths, giving [], [a], [b] or [a, b].
    out << "  \"Plugins\" : [";
    const char* separator = "";
    if (withWorklists) {
        out << "\"" << kWorklistPlugin << "\"";
        separator = ", ";
    }
    if (options.postgresqlPort != 0)
        out << separator << "\"" << ORTHANC_POSTGRESQL_PLUGIN << "\"";
    out << "],\n";
    if (options.postgresqlPort != 0)
        out << "  \"PostgreSQL\" : { \"EnableIndex\" : true, \"EnableStorage\" : false,\n"
            << "    \"Host\" : \"127.0.0.1\", \"Port\" : " << options.postgresqlPort << ",\n"
            << "    \"Database\" : \"orthanc\", \"Username\" : \"" << options.postgresqlUser
            << "\", \"Password\" : \"\", \"Lock\" : false },\n";
    out << "  \"Worklists\" : { \"Enable\" : " << (withWorklists ? "true" : "false")
        << ", \"Database\" : \"" << worklists.string() << "\" },\n";
    // Modalities are named console0, console1 and so on in list order, and a comma goes before
    // every entry after the first.
    out << "  \"DicomModalities\" : {";
    for (std::size_t i = 0; i < options.modalities.size(); ++i) {
        const Modality& modality = options.modalities[i];
        out << (i > 0 ? ",\n" : "\n") << "    \"console" << i << "\" : { \"AET\" : \""
            << modality.aeTitle << "\", \"Host\" : \"127.0.0.1\", \"Port\" : " << modality.port
            << ", \"UseDicomTls\" : " << (modality.useDicomTls ? "true" : "false") << " }";
    }
    // moreSettings is inserted just before "SaveJobs", the last key, which has no trailing comma.
    // That is why each extra line must end with ",\n".
    out << "\n  },\n"
        << "  \"LuaScripts\" : [],\n"
        << "  \"HttpPort\" : " << ports.http << ",\n"
        << "  \"DicomPort\" : " << ports.dicom << ",\n"
        << "  \"DicomAet\" : \"" << kAeTitle << "\",\n"
        << "  \"DicomCheckCalledAet\" : true,\n"
        << "  \"DicomAlwaysAllowEcho\" : true,\n"
        << "  \"DicomAlwaysAllowStore\" : true,\n"
        << "  \"DicomAlwaysAllowFindWorklist\" : true,\n"
        << "  \"RemoteAccessAllowed\" : false,\n"
        << "  \"AuthenticationEnabled\" : false,\n"
        << "  \"HttpThreadsCount\" : 4,\n"
        << "  \"DicomThreadsCount\" : " << options.dicomThreads << ",\n"
        << "  \"ConcurrentJobs\" : 1,\n"
        << options.moreSettings << "  \"SaveJobs\" : false\n"
        << "}\n";
}

// Decides whether a process that is not our child has ended. ESRCH from a null signal means it no
// longer exists. Any other error, such as a permission error, counts as still running.
bool isGone(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    // A zombie nobody has reaped yet has ended all the same.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    // The third whitespace-separated field of /proc/PID/stat is the process state, and "Z" marks a
    // zombie.
    for (int i = 0; i < 3 && stat >> field; ++i) { }
    return field == "Z";
}

} // namespace

// Binding to port 0 makes the kernel choose an unused port, and getsockname reads which one it
// chose. The socket is then closed, so another process could take the port before Orthanc binds
// it. The result is 0 if socket, bind or getsockname fails.
std::uint16_t freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

fs::path worklistFolder(const fs::path& folder)
{
    return folder / "worklists";
}

// Reads /proc/net/dev, where each interface line after the two header lines has the form "  name:
// counters". The name is the text between the leading spaces and the colon. The first interface
// not named "lo" ends the scan with a reason.
bool onlyLoopback(std::string& why)
{
    std::ifstream devices("/proc/net/dev");
    std::string line;
    for (int number = 0; std::getline(devices, line); ++number) {
        if (number < 2)
            continue; // the two header lines
        const std::size_t colon = line.find(':');
        const std::string name =
            line.substr(line.find_first_not_of(' '), colon - line.find_first_not_of(' '));
        if (name != "lo") {
            why = "this network namespace has the interface " + name
                + "; run the tests under scripts/in-loopback-netns.sh";
            return false;
        }
    }
    return true;
}

std::unique_ptr<OrthancServer> OrthancServer::start(const fs::path& folder, OrthancPorts ports,
                                                    bool detached, std::string& error,
                                                    const OrthancOptions& options)
{
    if (!onlyLoopback(error))
        return nullptr;
    std::error_code made;
    fs::create_directories(folder / "storage", made);
    if (made) {
        error = "cannot create " + folder.string() + ": " + made.message();
        return nullptr;
    }
    // Only ports passed as 0 are chosen here. The HTTP port is drawn again until it differs from
    // the DICOM port, because the two calls can return the same port once the first socket is
    // closed.
    if (ports.dicom == 0)
        ports.dicom = freeLoopbackPort();
    if (ports.http == 0)
        do
            ports.http = freeLoopbackPort();
        while (ports.http == ports.dicom);
    const fs::path configuration = folder / "orthanc.json";
    const fs::path log = folder / "orthanc.log";
    fs::create_directories(worklistFolder(folder), made);
    writeConfiguration(configuration, folder / "storage", worklistFolder(folder), ports, options);

    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return nullptr;
    }
    if (pid == 0) {
        // Own files for every standard stream: a ctest fixture must not leave
        // Orthanc holding the pipe that ctest reads until it ends.
        const int in = ::open("/dev/null", O_RDONLY);
        // The log is opened for append, so starts in the same folder add to one orthanc.log.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // setsid puts Orthanc in its own session, away from the fixture's. timeout ends it after
        // 3600 s and kills it 10 s after that. In the other mode, PR_SET_PDEATHSIG sends Orthanc
        // SIGTERM when its parent dies. Exit code 127 signals a failed exec, and the wait loop
        // below catches it.
        if (detached) {
            ::setsid();
            ::execlp("timeout", "timeout", "--kill-after=10", "3600", ORTHANC_PROGRAM,
                     configuration.c_str(), nullptr);
        } else {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::execl(ORTHANC_PROGRAM, ORTHANC_PROGRAM, configuration.c_str(), nullptr);
        }
        ::_exit(127);
    }
    // The object exists before the wait so that stop() can end the child on time-out.
    std::unique_ptr<OrthancServer> server(new OrthancServer(pid, ports, detached));
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
        int status = 0;
        // An early exit means the child has already been reaped here. m_pid is set to -1 so that
        // neither stop() nor the destructor signals a pid that may be reused.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            server->m_pid = -1;
            error = "Orthanc ended at start:\n" + logTail(log);
            return nullptr;
        }
        // Orthanc counts as ready only when GET /system returns 200 and the DICOM port accepts a
        // connection. Each HTTP probe is limited to 1 s, and probes repeat every 50 ms up to 30 s.
        if (httpRequest(ports.http, "GET", "/system", {}, 1000).status == 200
            && acceptsConnections(ports.dicom))
            return server;
    }
    // After stop() sets m_pid to -1, the stop() called again by the destructor when the pointer is
    // dropped does nothing.
    server->stop();
    error = "Orthanc did not answer within 30 s:\n" + logTail(log);
    return nullptr;
}

OrthancServer::~OrthancServer()
{
    // A detached server is left running, and its later stop relies on the pid recorded by
    // writeFixtureState.
    if (!m_bDetached)
        stop();
}

void OrthancServer::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    // The loop polls 200 times at 50 ms, a 10 s grace period after SIGTERM. After that comes
    // SIGKILL and a blocking waitpid, so the child never stays a zombie.
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

bool OrthancServer::stopByPid(pid_t pid)
{
    // The result is false for a non-positive pid, or when SIGTERM cannot be delivered, for example
    // because the process no longer exists.
    if (pid <= 0 || ::kill(pid, SIGTERM) != 0)
        return false;
    for (int i = 0; i < 200; ++i) {
        if (isGone(pid))
            return true;
        std::this_thread::sleep_for(50ms);
    }
    ::kill(pid, SIGKILL);
    return true;
}

} // namespace orthanc_test
