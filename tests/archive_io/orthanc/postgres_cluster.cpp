/*
 * Runs a throwaway PostgreSQL cluster for Orthanc's index by calling initdb, pg_ctl and createdb
 * through the shell. It works in a fresh folder made by mkdtemp, with the server on a free
 * loopback port and its socket in that folder. When the process runs as root, each command runs as
 * the postgres user. The object's m_port records whether the server was started. The destructor
 * stops the server only if m_port is non-zero, and it always removes the folder.
 */
#include "postgres_cluster.h"

#include "orthanc_server.h"

#include <cstdlib>

#include <unistd.h>

#ifndef POSTGRESQL_BIN
#define POSTGRESQL_BIN "/usr/lib/postgresql/15/bin"
#endif

namespace orthanc_test {

namespace fs = std::filesystem;

namespace {

// The command run as the cluster's owner: "postgres" when we are root.
std::string asOwner(const std::string& command)
{
    // When the effective user is root, runuser runs the command as postgres, because PostgreSQL
    // refuses to run as root. Otherwise the command runs unchanged.
    return (::geteuid() == 0 ? "runuser -u postgres -- " : "") + command;
}

} // namespace

std::unique_ptr<PostgresCluster> PostgresCluster::start(std::string& error)
{
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder with owner-only access.
    char name[] = "/tmp/vela_postgresql.XXXXXX";
    if (::mkdtemp(name) == nullptr) {
        error = "cannot make a folder for PostgreSQL";
        return nullptr;
    }
    const fs::path folder = name;
    // As root the folder is handed to postgres, because initdb will run as that user and must
    // write into it.
    if (::geteuid() == 0
        && std::system(("chown postgres '" + folder.string() + "'").c_str()) != 0) {
        error = "cannot hand " + folder.string() + " to the postgres user";
        return nullptr;
    }
    const std::string bin = POSTGRESQL_BIN;
    const std::string dir = folder.string();
    const fs::path log = folder / "server.log";
    const std::uint16_t port = freeLoopbackPort();
    // "-A trust" lets local connections in without a password, and "-U" makes kUser the superuser,
    // which createdb uses below.
    const std::string initdb = asOwner(bin + "/initdb -D '" + dir + "/data' -A trust -U " + kUser
                                       + " -E UTF8 > '" + dir + "/initdb.log' 2>&1");
    if (std::system(initdb.c_str()) != 0) {
        error = "initdb failed:\n" + logTail(folder / "initdb.log");
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        return nullptr;
    }
    const std::string options =
        "-p " + std::to_string(port) + " -k '" + dir + "' -c listen_addresses=127.0.0.1";
    const std::string start = asOwner(bin + "/pg_ctl -D '" + dir + "/data' -l '" + log.string()
                                      + "' -w -t 60 -o \"" + options + "\" start > /dev/null");
    // The cluster is created with port 0 before pg_ctl runs. If the start fails, its destructor
    // still removes the folder but does not call pg_ctl stop.
    std::unique_ptr<PostgresCluster> cluster(new PostgresCluster(folder, 0));
    if (std::system(start.c_str()) != 0) {
        error = "PostgreSQL did not start:\n" + logTail(log);
        return nullptr;
    }
    // The port is set only once the server runs, so from here on the destructor also stops it, for
    // example if createdb fails.
    cluster->m_port = port;
    const std::string createdb = asOwner(bin + "/createdb -h 127.0.0.1 -p " + std::to_string(port)
                                         + " -U " + kUser + " orthanc");
    if (std::system(createdb.c_str()) != 0) {
        error = "createdb failed:\n" + logTail(log);
        return nullptr;
    }
    return cluster;
}

// The "-m fast" shutdown disconnects clients instead of waiting for them, and "-w" waits until the
// server has stopped before the folder is removed.
PostgresCluster::~PostgresCluster()
{
    if (m_port != 0) {
        const std::string stop =
            asOwner(std::string(POSTGRESQL_BIN) + "/pg_ctl -D '" + m_folder.string()
                    + "/data' -w -m fast stop > /dev/null");
        (void)std::system(stop.c_str());
    }
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
}

} // namespace orthanc_test
