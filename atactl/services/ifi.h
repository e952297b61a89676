// The network interfaces of the device and their IPv4 addresses, in host byte order.
#pragma once

#include <vector>

#include "platform/sockets.h"

namespace atactl {

enum ifi_flag : unsigned {
    ifi_aliases = 1,
    ifi_loopback = 2,
    ifi_broadcast = 4,
    ifi_peer = 8,
    ifi_netmask = 16,
};

struct ifi_info {
    std::string name;
    uint16_t flags = 0;
    endpoint addr; // with the port of the socket that asked
    std::optional<uint32_t> netmask;
    std::optional<uint32_t> brdaddr;
    std::optional<uint32_t> dstaddr;
};

// The interfaces that are up and that the socket can use, with the addresses that the flags ask
// for.
std::vector<ifi_info> get_ifi_infos(int socket, unsigned flags);

std::optional<uint32_t> ifaddr(std::string_view interface);
std::optional<uint32_t> GetIpAddr(std::string_view interface);

// Whether the kernel lists the name among its first network devices.
bool DetectNetDevice(std::string_view name);

} // namespace atactl
