// The workstation adapter lookup that proposes subnet mask, gateway and DHCP
// server in the network settings dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "detector/adapter_info.h"

namespace {

using adapters::Adapter;
using adapters::AdapterAddresses;
using adapters::SystemFiles;

// /proc/net/route as a little-endian host prints it: eth1 first with a
// default route of its own, eth0's default route via 192.0.2.1
// (0x010200C0 = bytes C0 A8 03 01 in memory) after its subnet route.
const char kRouteTable[] =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "eth1\t00000000\t016433C6\t0003\t0\t0\t200\t00000000\t0\t0\t0\n"
    "eth0\t000200C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
    "eth0\t00000000\t010200C0\t0001\t0\t0\t50\t00000000\t0\t0\t0\n" // not RTF_GATEWAY
    "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
    "eth0\t00000000\t020200C0\t0003\t0\t0\t300\t00000000\t0\t0\t0\n";

TEST(AdapterInfo, DefaultGatewayIsTheFirstDefaultRouteOfTheDevice)
{
    EXPECT_EQ(adapters::defaultGateway(kRouteTable, "eth0"), "192.0.2.1");
    EXPECT_EQ(adapters::defaultGateway(kRouteTable, "eth1"), "198.51.100.1");
    EXPECT_EQ(adapters::defaultGateway(kRouteTable, "wlan0"), std::nullopt);
    EXPECT_EQ(adapters::defaultGateway("", "eth0"), std::nullopt);
    // Destination and gateway fields that are not hex give no address rather than a partly parsed
    // one.
    EXPECT_EQ(
        adapters::defaultGateway("Iface\tDestination\neth0\tzz\tyy\t3\t0\t0\t0\tqq\n", "eth0"),
        std::nullopt);
}

// Only the SERVER_ADDRESS key is taken; the comment line, ADDRESS and ROUTER are ignored. A file
// without that key, or whose value is not a dotted quad, gives nothing.
TEST(AdapterInfo, NetworkdLeaseGivesTheServerAddress)
{
    EXPECT_EQ(adapters::networkdLeaseServer("# This is private data.\nADDRESS=203.0.113.7\n"
                                            "ROUTER=203.0.113.1\nSERVER_ADDRESS=203.0.113.2\n"),
              "203.0.113.2");
    EXPECT_EQ(adapters::networkdLeaseServer("ADDRESS=203.0.113.7\n"), std::nullopt);
    EXPECT_EQ(adapters::networkdLeaseServer("SERVER_ADDRESS=not-an-address\n"), std::nullopt);
}

TEST(AdapterInfo, DhclientLeasesGiveTheLastLeaseOfTheDevice)
{
    const char leases[] = "lease {\n"
                          "  interface \"eth0\";\n"
                          "  fixed-address 192.0.2.50;\n"
                          "  option dhcp-server-identifier 192.0.2.250;\n"
                          "}\n"
                          "lease {\n"
                          "  interface \"eth1\";\n"
                          "  option dhcp-server-identifier 203.0.113.11;\n"
                          "}\n"
                          "lease {\n"
                          "  interface \"eth0\";\n"
                          "  option domain-name-servers 8.8.8.8;\n"
                          "  option dhcp-server-identifier 192.0.2.251;\n"
                          "}\n";
    EXPECT_EQ(adapters::dhclientLeaseServer(leases, "eth0"), "192.0.2.251");
    EXPECT_EQ(adapters::dhclientLeaseServer(leases, "eth1"), "203.0.113.11");
    EXPECT_EQ(adapters::dhclientLeaseServer(leases, "eth2"), std::nullopt);
    // A block cut off before its closing brace is not a recorded lease.
    EXPECT_EQ(adapters::dhclientLeaseServer("lease {\n interface \"eth2\";\n"
                                            " option dhcp-server-identifier 1.2.3.4;\n",
                                            "eth2"),
              std::nullopt);
}

TEST(AdapterInfo, TextsAreDottedQuadsOfAtMostFifteenCharacters)
{
    EXPECT_EQ(adapters::dottedQuad("255.255.255.255"), "255.255.255.255");
    EXPECT_EQ(adapters::dottedQuad(" 203.0.113.1 "), "203.0.113.1");
    EXPECT_EQ(adapters::dottedQuad("256.0.0.1"), std::nullopt);
    EXPECT_EQ(adapters::dottedQuad("1.2.3.4.5"), std::nullopt);
    EXPECT_EQ(adapters::dottedQuad("fe80::1"), std::nullopt);
    EXPECT_EQ(adapters::dottedQuad(""), std::nullopt);
}

// Each test gets its own tree of route file and three lease folders under a temporary folder,
// named with two random numbers so separate runs do not share files; TearDown deletes the whole
// tree.
class AdapterFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device seed;
        m_root = std::filesystem::temp_directory_path()
            / ("vela-adapter-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        m_files.routeTable = m_root / "route";
        m_files.networkdLeases = m_root / "netif";
        m_files.networkManagerState = m_root / "nm";
        m_files.dhclientState = m_root / "dhcp";
        for (const auto& dir :
             {m_files.networkdLeases, m_files.networkManagerState, m_files.dhclientState})
            std::filesystem::create_directories(dir);
        write(m_files.routeTable, kRouteTable);
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    static void write(const std::filesystem::path& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    std::filesystem::path m_root;
    SystemFiles m_files;
    // Index 2 is what ties this adapter to the networkd lease file named "2"; the mask is passed
    // through unchanged into the result.
    Adapter m_eth0{"eth0", 2, "255.255.255.0"};
};

TEST_F(AdapterFiles, NothingRecordedLeavesGatewayAndServerAtZero)
{
    std::filesystem::remove(m_files.routeTable);
    const AdapterAddresses found = adapters::addressesOf(m_eth0, m_files);
    EXPECT_EQ(found.subnetMask, "255.255.255.0");
    EXPECT_EQ(found.gateway, "0.0.0.0");
    EXPECT_EQ(found.dhcpServer, "0.0.0.0");
}

// The gateway comes from the fixture's route table, the server from dhcp-server-identifier, not
// from the name server listed before it.
TEST_F(AdapterFiles, DhcpServerComesFromTheLeaseNotFromANameServer)
{
    write(m_files.dhclientState / "dhclient.eth0.leases",
          "lease {\n interface \"eth0\";\n option domain-name-servers 9.9.9.9;\n"
          " option dhcp-server-identifier 192.0.2.250;\n}\n");
    const AdapterAddresses found = adapters::addressesOf(m_eth0, m_files);
    EXPECT_EQ(found.gateway, "192.0.2.1");
    EXPECT_EQ(found.dhcpServer, "192.0.2.250");
}

// Both a dhclient lease and networkd files exist; the file named by the adapter's index is chosen,
// and file "3", another index, is not read.
TEST_F(AdapterFiles, NetworkdLeaseOfTheInterfaceIndexComesFirst)
{
    write(m_files.dhclientState / "dhclient.eth0.leases",
          "lease {\n interface \"eth0\";\n option dhcp-server-identifier 192.0.2.250;\n}\n");
    write(m_files.networkdLeases / "2", "SERVER_ADDRESS=192.0.2.9\n");
    write(m_files.networkdLeases / "3", "SERVER_ADDRESS=192.0.2.10\n");
    EXPECT_EQ(adapters::addressesOf(m_eth0, m_files).dhcpServer, "192.0.2.9");
}

TEST_F(AdapterFiles, NetworkManagerLeasesAreMatchedByDevice)
{
    write(m_files.networkManagerState / "internal-1111-eth1.lease",
          "SERVER_ADDRESS=203.0.113.11\n");
    write(m_files.networkManagerState / "dhclient-2222-eth0.lease",
          "lease {\n interface \"eth0\";\n option dhcp-server-identifier 192.0.2.7;\n}\n");
    EXPECT_EQ(adapters::addressesOf(m_eth0, m_files).dhcpServer, "192.0.2.7");
    write(m_files.networkManagerState / "internal-3333-eth0.lease", "SERVER_ADDRESS=192.0.2.8\n");
    EXPECT_EQ(adapters::addressesOf(m_eth0, m_files).dhcpServer, "192.0.2.8");
}

// The tests run in a namespace with loopback only: no adapter qualifies, and
// the dialog gets the three "0.0.0.0".
TEST(AdapterInfo, LoopbackOnlyWorkstationHasNoAdapter)
{
    EXPECT_FALSE(adapters::firstIPv4Adapter().has_value());
    const AdapterAddresses found = adapters::lookupFirstAdapter();
    EXPECT_EQ(found.subnetMask, "0.0.0.0");
    EXPECT_EQ(found.gateway, "0.0.0.0");
    EXPECT_EQ(found.dhcpServer, "0.0.0.0");
}

} // namespace
