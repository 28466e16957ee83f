// A PostgreSQL cluster of its own for the scale-out test and benchmark:
// initdb into a fresh folder under /tmp (removed at the end), the server on 127.0.0.1 at a free
// port (no other address, a socket in that folder), trust for local users, and a database "orthanc"
// owned by the user "orthanc". PostgreSQL refuses to run as root, so as root the cluster belongs to
// the system's "postgres" user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace orthanc_test {

class PostgresCluster {
public:
    // Returns nothing and sets `error` (with the end of the server's log) on failure.
    static std::unique_ptr<PostgresCluster> start(std::string& error);
    // Stops the server (fast shutdown) and removes its folder.
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    std::uint16_t port() const { return m_port; }
    static constexpr const char* kUser = "orthanc";

private:
    PostgresCluster(std::filesystem::path folder, std::uint16_t port)
        : m_folder(std::move(folder)), m_port(port)
    {
    }

    std::filesystem::path m_folder;
    std::uint16_t m_port;
};

} // namespace orthanc_test
