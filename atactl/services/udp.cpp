#include "services/udp.h"

#include <cerrno>

#include "platform/debug_log.h"
#include "platform/text.h"
#include "services/ifi.h"

namespace atactl {
namespace {

constexpr int receive_attempts = 6;

bool switch_on(int socket, int option) {
    const int on = 1;
    return ::setsockopt(socket, SOL_SOCKET, option, &on, sizeof on) == 0;
}

bool take_char(std::string_view& text, char wanted) {
    if (!text.starts_with(wanted))
        return false;
    text.remove_prefix(1);
    return true;
}

std::optional<int> take_number(std::string_view& text, int highest) {
    const auto digits = text.substr(0, text.find_first_not_of("0123456789"));
    text.remove_prefix(digits.size());
    if (digits.empty() || to_int(digits) > highest)
        return std::nullopt;
    return to_int(digits);
}

} // namespace

unique_fd socket_init(uint16_t port) {
    unique_fd socket = open_socket(AF_INET, SOCK_DGRAM);
    if (!socket || !switch_on(socket.get(), SO_REUSEADDR) ||
        !bind_socket(socket.get(), endpoint{0, port})) {
        ATA_SYS_ERROR();
        socket.reset();
    }
    return socket;
}

std::optional<endpoint> sock_aton(std::string_view text) {
    if (!text.empty() && trim(text.substr(0, 1)).empty())
        text.remove_prefix(1);
    endpoint where;
    for (int field = 0; field < 4; ++field) {
        const auto number = take_number(text, UINT8_MAX);
        if (!number || (field < 3 && !take_char(text, '.')))
            return std::nullopt;
        where.ip = where.ip << 8 | *number;
    }
    if (take_char(text, ':')) {
        const auto port = take_number(text, UINT16_MAX);
        if (!port)
            return std::nullopt;
        where.port = *port;
    }
    return where;
}

bool broadcast(int socket, byte_view data, uint16_t port) {
    if (!switch_on(socket, SO_BROADCAST)) {
        ATA_SYS_ERROR();
        return false;
    }
    const auto interfaces = get_ifi_infos(socket, ifi_broadcast);
    if (interfaces.empty())
        ATA_FAILED();
    bool sent = false;
    for (const ifi_info& interface : interfaces) {
        if (!interface.brdaddr)
            continue;
        sent = send_datagram(socket, data, endpoint{*interface.brdaddr, port});
        if (!sent) {
            ATA_SYS_ERROR();
            break;
        }
    }
    return sent;
}

std::optional<received_datagram> receive_retrying(const receive_attempt& attempt) {
    std::optional<received_datagram> datagram = attempt();
    for (int done = 1; !datagram && errno == EAGAIN && done < receive_attempts; ++done)
        datagram = attempt();
    return datagram;
}

std::optional<received_datagram> receive_logged(int socket, std::span<uint8_t> buffer) {
    const auto datagram = receive_retrying([&] { return receive_datagram(socket, buffer); });
    if (!datagram)
        ATA_SYS_ERROR();
    return datagram;
}

std::optional<received_datagram> receive_whole(int socket, std::span<uint8_t> buffer) {
    const auto datagram = receive_logged(socket, buffer);
    if (datagram && datagram->data.size() == buffer.size()) {
        ATA_LOG("oversized datagram from %s", endpoint_text(datagram->from).c_str());
        return std::nullopt;
    }
    return datagram;
}

} // namespace atactl
