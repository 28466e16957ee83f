// The workstation's first network adapter, as the network settings dialog
// proposes it to the operator: the subnet mask, the default gateway and the
// DHCP server of the adapter the workstation reaches the detector through.
//
// Where each value comes from on Linux:
//   adapter      getifaddrs(3): the first entry, in the order the system lists
//                them, with an IPv4 address that is not loopback (flag
//                IFF_LOOPBACK or 127.0.0.0/8); its netmask is the subnet mask.
//   gateway      /proc/net/route: the first default route (destination and mask
//                0, flags RTF_UP | RTF_GATEWAY) through that adapter's device.
//   DHCP server  the lease the system's DHCP client recorded for the device, the
//                first of:
//                - systemd-networkd: /run/systemd/netif/leases/<ifindex>,
//                  key SERVER_ADDRESS;
//                - NetworkManager's internal client:
//                  /var/lib/NetworkManager/internal-*-<device>.lease, same format;
//                - dhclient (NetworkManager's dhclient backend or ifupdown):
//                  /var/lib/NetworkManager/dhclient-*-<device>.lease and
//                  /var/lib/dhcp/dhclient*.leases, the last lease block naming
//                  the device, "option dhcp-server-identifier".
// Anything not found stays "0.0.0.0". Every text is a dotted quad of at most
// 15 characters. Plain C++; no Qt, no console state; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace adapters {

inline constexpr char kNoAddress[] = "0.0.0.0";

struct AdapterAddresses {
    std::string subnetMask = kNoAddress;
    std::string gateway = kNoAddress;
    std::string dhcpServer = kNoAddress;
    // The system could not give its adapter list at all (getifaddrs failed),
    // as opposed to a list without a suitable adapter.
    bool listUnavailable = false;
};

// An adapter found by getifaddrs.
struct Adapter {
    std::string device;     // kernel device name ("eth0"), alias label stripped
    unsigned index = 0;     // interface index, 0 if unknown
    std::string subnetMask; // dotted quad
};

// The files the lookup reads; tests point them into a scratch folder.
struct SystemFiles {
    std::filesystem::path routeTable = "/proc/net/route";
    std::filesystem::path networkdLeases = "/run/systemd/netif/leases";
    std::filesystem::path networkManagerState = "/var/lib/NetworkManager";
    std::filesystem::path dhclientState = "/var/lib/dhcp";
};

// The first non-loopback IPv4 adapter, or nothing when there is none. Sets
// *listUnavailable (when given) to whether the adapter list could be read.
std::optional<Adapter> firstIPv4Adapter(bool* listUnavailable = nullptr);

// The three texts for `adapter`, read from `files`.
AdapterAddresses addressesOf(const Adapter& adapter, const SystemFiles& files = {});

// The whole lookup: the first adapter's texts, or three "0.0.0.0" when the
// workstation has no such adapter or its adapter list cannot be read.
AdapterAddresses lookupFirstAdapter();

// The pieces over file contents, each returning a dotted quad or nothing.
// /proc/net/route text: gateway of the first default route through `device`.
std::optional<std::string> defaultGateway(const std::string& routeTable, const std::string& device);
// systemd-networkd / NetworkManager internal lease text: SERVER_ADDRESS.
std::optional<std::string> networkdLeaseServer(const std::string& lease);
// dhclient lease file text: dhcp-server-identifier of the last lease of `device`.
std::optional<std::string> dhclientLeaseServer(const std::string& leases,
                                               const std::string& device);

// `text` as a canonical dotted quad (at most 15 characters), or nothing when it
// is not an IPv4 address.
std::optional<std::string> dottedQuad(const std::string& text);

} // namespace adapters
