#include "services/ifi.h"

#include <net/if.h>
#include <sys/ioctl.h>

#include <cstring>

#include "platform/debug_log.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace atactl {
namespace {

std::optional<uint32_t> address_in(const ifreq& record) {
    if (record.ifr_addr.sa_family != AF_INET)
        return std::nullopt;
    socket_address address;
    std::memcpy(&address.storage, &record.ifr_addr, sizeof record.ifr_addr);
    return address.to_endpoint().ip;
}

std::optional<uint32_t> ask_address(int socket, unsigned long request, ifreq record) {
    return ::ioctl(socket, request, &record) == 0 ? address_in(record) : std::nullopt;
}

// The kernel does not say that the list was cut, so the buffer grows until room is left over.
std::vector<ifreq> interface_records(int socket) {
    for (size_t room = 100;; room += 10) {
        std::vector<ifreq> records(room);
        ifconf list{};
        list.ifc_len = static_cast<int>(room * sizeof(ifreq));
        list.ifc_req = records.data();
        if (::ioctl(socket, SIOCGIFCONF, &list) != 0) {
            ATA_FAILED();
            return {};
        }
        records.resize(list.ifc_len / sizeof(ifreq));
        if (records.size() < room)
            return records;
    }
}

std::optional<ifi_info> describe(int socket, endpoint own, const ifreq& record, unsigned flags) {
    ifi_info info;
    info.name.assign(record.ifr_name, ::strnlen(record.ifr_name, IFNAMSIZ));
    const auto ip = address_in(record);
    if (!ip || (own.ip != 0 && own.ip != *ip) ||
        (contains(info.name, ":") && !(flags & ifi_aliases)))
        return std::nullopt;
    info.addr = {*ip, own.port};

    ifreq state = record;
    if (::ioctl(socket, SIOCGIFFLAGS, &state) != 0)
        return std::nullopt;
    info.flags = state.ifr_flags;
    if (!(info.flags & IFF_UP) || ((info.flags & IFF_LOOPBACK) && !(flags & ifi_loopback)))
        return std::nullopt;

    if ((flags & ifi_broadcast) && (info.flags & IFF_BROADCAST))
        info.brdaddr = ask_address(socket, SIOCGIFBRDADDR, record);
    if ((flags & ifi_peer) && (info.flags & IFF_POINTOPOINT))
        info.dstaddr = ask_address(socket, SIOCGIFDSTADDR, record);
    if (flags & ifi_netmask)
        info.netmask = ask_address(socket, SIOCGIFNETMASK, record);
    return info;
}

} // namespace

std::vector<ifi_info> get_ifi_infos(int socket, unsigned flags) {
    std::vector<ifi_info> interfaces;
    const auto own = local_endpoint(socket);
    if (!own)
        return interfaces;
    for (const ifreq& record : interface_records(socket)) {
        if (auto info = describe(socket, *own, record, flags))
            interfaces.push_back(std::move(*info));
    }
    return interfaces;
}

std::optional<uint32_t> ifaddr(std::string_view interface) {
    const unique_fd socket = open_socket(AF_INET, SOCK_DGRAM);
    ifreq record{};
    interface.copy(record.ifr_name, IFNAMSIZ - 1);
    const auto ip = ask_address(socket.get(), SIOCGIFADDR, record);
    if (!ip)
        ATA_SYS_ERROR();
    return ip;
}

std::optional<uint32_t> GetIpAddr(std::string_view interface) {
    const auto ip = ifaddr(interface);
    if (!ip)
        ATA_LOG("Cannot get ip address");
    return ip;
}

bool DetectNetDevice(std::string_view name) {
    constexpr size_t searched = 1024;
    const auto devices = read_file(ata_path("/proc/net/dev"));
    if (!devices) {
        ATA_LOG("open dev failed!");
        return false;
    }
    const bool found = contains(cut(*devices, searched), name);
    if (!found)
        ATA_LOG("dev not mach: %s", std::string(name).c_str());
    return found;
}

} // namespace atactl
