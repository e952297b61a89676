#include "net/stun.h"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>

#include "net/host_lookup.h"
#include "platform/text.h"

namespace sipua {
namespace {

// At the fastest probe rate, one request in 3 s, an answer may be 24 s late.
constexpr size_t remembered_requests = 8;

constexpr uint16_t lowest_port = 1024;
constexpr uint16_t highest_port = 65534;

} // namespace

bytes stun_client_request(stun_client& client) {
    const stun_msg request = stunBuildReqSimple("", false, false, 0);
    if (client.recent_ids.size() == remembered_requests)
        client.recent_ids.erase(client.recent_ids.begin());
    client.recent_ids.push_back(request.id);
    return stunEncodeMessage(request, "", true);
}

std::optional<endpoint> stun_client_mapped_address(stun_client& client, byte_view datagram) {
    const auto response = stunParseMessage(datagram, false);
    if (!response || response->type != stun_binding_response ||
        std::ranges::count(client.recent_ids, response->id) == 0)
        return std::nullopt;
    return response->mapped_address;
}

std::string stunToHex(byte_view data) {
    return to_hex(as_text(data));
}

std::optional<endpoint> stunParseHostName(std::string_view name, uint16_t default_port) {
    const host_port parts = split_host_port(name, default_port);
    if (parts.port < lowest_port || parts.port > highest_port)
        return std::nullopt;
    return endpoint{system_host_lookup(parts.host).value_or(INADDR_LOOPBACK), parts.port};
}

std::optional<endpoint> stunParseServerName(std::string_view name) {
    return stunParseHostName(name, stun_default_port);
}

std::vector<uint32_t> stunFindLocalInterfaces() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    std::vector<uint32_t> found;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        socket_address address;
        std::memcpy(&address.storage, entry->ifa_addr, sizeof(sockaddr_in));
        const uint32_t ip = address.to_endpoint().ip;
        if (ip >> IN_CLASSA_NSHIFT != IN_LOOPBACKNET)
            found.push_back(ip);
    }
    ::freeifaddrs(list);
    return found;
}

} // namespace sipua
