// The workstation's first network adapter on Linux (sources in adapter_info.h).
#include "detector/adapter_info.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace adapters {
namespace {

// Returns the whole file as text, or nothing when it cannot be opened, so a missing route or lease
// file leaves that source empty.
std::optional<std::string> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size()
        && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Files in `folder` whose names start with `prefix` and end with `suffix`, in
// name order so the choice does not depend on the directory's order.
std::vector<std::filesystem::path> filesLike(const std::filesystem::path& folder,
                                             const std::string& prefix, const std::string& suffix)
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    // A missing or unreadable folder sets the error and ends the loop, giving an empty list
    // instead of throwing.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The length check rejects names where the prefix and suffix overlap.
        // "internal-eth0.lease" matches both because they share its '-', but it is 19 characters
        // against 9 + 11 = 20, so it is skipped.
        if (startsWith(name, prefix) && endsWith(name, suffix)
            && name.size() >= prefix.size() + suffix.size())
            found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Tries each source in turn and returns the first server found. A file that exists but has no
// usable server falls through to the next source.
std::optional<std::string> dhcpServerOf(const Adapter& adapter, const SystemFiles& files)
{
    // Index 0 means if_nametoindex did not know the device, so no networkd lease file can be
    // named.
    if (adapter.index != 0) {
        if (auto lease = readFile(files.networkdLeases / std::to_string(adapter.index)))
            if (auto server = networkdLeaseServer(*lease))
                return server;
    }
    const std::string deviceLease = "-" + adapter.device + ".lease";
    for (const auto& path : filesLike(files.networkManagerState, "internal-", deviceLease))
        if (auto lease = readFile(path))
            if (auto server = networkdLeaseServer(*lease))
                return server;
    // The per-device dhclient files come before the generic dhclient*.leases files, each group in
    // name order. The generic files are filtered by device inside dhclientLeaseServer.
    std::vector<std::filesystem::path> dhclientFiles =
        filesLike(files.networkManagerState, "dhclient-", deviceLease);
    for (const auto& path : filesLike(files.dhclientState, "dhclient", ".leases"))
        dhclientFiles.push_back(path);
    for (const auto& path : dhclientFiles)
        if (auto leases = readFile(path))
            if (auto server = dhclientLeaseServer(*leases, adapter.device))
                return server;
    return std::nullopt;
}

} // namespace

std::optional<std::string> dottedQuad(const std::string& text)
{
    in_addr address{};
    if (inet_pton(AF_INET, trim(text).c_str(), &address) != 1)
        return std::nullopt;
    char buffer[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address, buffer, sizeof buffer) == nullptr)
        return std::nullopt;
    return std::string(buffer);
}

std::optional<std::string> defaultGateway(const std::string& routeTable, const std::string& device)
{
    std::istringstream lines(routeTable);
    std::string line;
    std::getline(lines, line); // column headings
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refCount, use, metric, mask;
        // Reads the first eight columns (Iface, Destination, Gateway, Flags, RefCnt, Use, Metric,
        // Mask); a line with fewer fields is skipped.
        if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric
              >> mask))
            continue;
        if (name != device)
            continue;
        // std::stoul throws on text that is not hexadecimal or on a value too large; the catch
        // below passes over such a line.
        try {
            const unsigned long flagBits = std::stoul(flags, nullptr, 16);
            // A default route has destination and mask 0 and must be both up and through a
            // gateway. Flags 0003 pass; 0001 (up, no gateway) does not.
            if (std::stoul(destination, nullptr, 16) != 0 || std::stoul(mask, nullptr, 16) != 0
                || (flagBits & (RTF_UP | RTF_GATEWAY)) != (RTF_UP | RTF_GATEWAY))
                continue;
            // The kernel prints the address as the host-order integer of its
            // network-order bytes: putting the integer back into memory gives
            // the bytes in network order on any host.
            in_addr address{};
            // On a little-endian host, "0101A8C0" is stored as the bytes C0 A8 01 01 and prints as
            // 192.168.1.1.
            address.s_addr = static_cast<uint32_t>(std::stoul(gateway, nullptr, 16));
            char buffer[INET_ADDRSTRLEN] = {};
            if (inet_ntop(AF_INET, &address, buffer, sizeof buffer) != nullptr)
                return std::string(buffer);
        } catch (const std::exception&) {
            continue; // a line that is not the kernel's: pass over it
        }
    }
    return std::nullopt;
}

std::optional<std::string> networkdLeaseServer(const std::string& lease)
{
    std::istringstream lines(lease);
    std::string line;
    while (std::getline(lines, line)) {
        line = trim(line);
        // Only the first SERVER_ADDRESS line counts. When its value is not an IPv4 address the
        // result is nothing, and later lines are not tried.
        if (startsWith(line, "SERVER_ADDRESS="))
            return dottedQuad(line.substr(std::string("SERVER_ADDRESS=").size()));
    }
    return std::nullopt;
}

std::optional<std::string> dhclientLeaseServer(const std::string& leases, const std::string& device)
{
    // dhclient appends a "lease { ... }" block per lease it obtains; the last
    // block naming the device is the one in force.
    std::optional<std::string> server;
    std::istringstream lines(leases);
    std::string line;
    bool inLease = false;
    bool ofDevice = false;
    std::optional<std::string> blockServer;
    while (std::getline(lines, line)) {
        line = trim(line);
        // A line that starts with "lease" and contains '{' opens a block and drops whatever was
        // read for the previous one.
        if (startsWith(line, "lease") && line.find('{') != std::string::npos) {
            inLease = true;
            ofDevice = false;
            blockServer.reset();
        } else if (inLease && line == "}") {
            // A block counts only when it names the device and gave a valid server. A later such
            // block replaces an earlier one.
            if (ofDevice && blockServer)
                server = blockServer;
            inLease = false;
        } else if (inLease && startsWith(line, "interface ")) {
            // The match is exact, quotes and semicolon included: for eth0 only interface "eth0";
            // counts.
            ofDevice = line == "interface \"" + device + "\";";
        } else if (inLease && startsWith(line, "option dhcp-server-identifier ")) {
            std::string value = line.substr(std::string("option dhcp-server-identifier ").size());
            if (!value.empty() && value.back() == ';')
                value.pop_back();
            blockServer = dottedQuad(value);
        }
    }
    return server;
}

std::optional<Adapter> firstIPv4Adapter(bool* listUnavailable)
{
    ifaddrs* list = nullptr;
    // Reports whether getifaddrs itself failed, so callers can tell a list that could not be read
    // from one with no suitable adapter.
    const bool unavailable = getifaddrs(&list) != 0;
    if (listUnavailable != nullptr)
        *listUnavailable = unavailable;
    if (unavailable)
        return std::nullopt;
    std::optional<Adapter> found;
    for (const ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if ((entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if ((ntohl(address->sin_addr.s_addr) >> 24) == 127)
            continue;
        Adapter adapter;
        adapter.device = entry->ifa_name;
        // An alias address ("eth0:1") belongs to its device for routes and leases.
        adapter.device = adapter.device.substr(0, adapter.device.find(':'));
        adapter.index = if_nametoindex(adapter.device.c_str());
        adapter.subnetMask = kNoAddress;
        if (entry->ifa_netmask != nullptr && entry->ifa_netmask->sa_family == AF_INET) {
            const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
            char buffer[INET_ADDRSTRLEN] = {};
            if (inet_ntop(AF_INET, &mask->sin_addr, buffer, sizeof buffer) != nullptr)
                adapter.subnetMask = buffer;
        }
        found = adapter;
    }
    // The list is freed only after the device name and mask were copied into strings, so found
    // keeps no pointers into it.
    freeifaddrs(list);
    return found;
}

AdapterAddresses addressesOf(const Adapter& adapter, const SystemFiles& files)
{
    AdapterAddresses result;
    if (auto mask = dottedQuad(adapter.subnetMask))
        result.subnetMask = *mask;
    if (auto routes = readFile(files.routeTable))
        if (auto gateway = defaultGateway(*routes, adapter.device))
            result.gateway = *gateway;
    if (auto server = dhcpServerOf(adapter, files))
        result.dhcpServer = *server;
    return result;
}

AdapterAddresses lookupFirstAdapter()
{
    AdapterAddresses none;
    // The result from addressesOf has listUnavailable false, which holds because an adapter is
    // found only when the list was read.
    if (auto adapter = firstIPv4Adapter(&none.listUnavailable))
        return addressesOf(*adapter);
    return none;
}

} // namespace adapters
