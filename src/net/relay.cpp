#include "net/relay.h"

#include <sys/ioctl.h>

#include <cstdlib>

#include "kit/log.h"
#include "net/relay_internal.h"
#include "platform/text.h"

namespace sipua {
namespace {

constexpr int most_unanswered_keepalives = 6;
constexpr uint16_t first_unprivileged_port = 1024;

// The low 16 bits of the C library's generator, moved out of the privileged ports.
uint16_t pick_local_port() {
    const auto port = static_cast<uint16_t>(std::rand());
    return port < first_unprivileged_port ? port + first_unprivileged_port : port;
}

bool is_established(relay& r, relay_type type) {
    return (r.type == type && r.state == relay_state::established) || RELAY_FAILED(r, ENOTTY);
}

// A full send queue loses this keepalive, but says nothing about the relay.
bool send_keepalive(int fd, const socket_address& to = {}) {
    return send_datagram(fd, socks_keepalive(), to) || errno == EAGAIN;
}

// Takes only what has already arrived, so that a flood cannot hold us here.
void take_control_input(relay& r) {
    int waiting = 0;
    if (::ioctl(r.control_socket.get(), FIONREAD, &waiting) != 0 || waiting <= 0)
        return;
    const size_t kept = r.control_input.size();
    r.control_input.resize(kept + waiting);
    const ssize_t got =
        ::recv(r.control_socket.get(), &r.control_input[kept], waiting, MSG_DONTWAIT);
    r.control_input.resize(kept + std::max<ssize_t>(got, 0));
}

bool serve_control_connection(relay& r) {
    take_control_input(r);
    byte_reader in(r.control_input);
    bool answered = true;
    while (answered && in.remaining() >= socks_message_size) {
        const socks_kind kind = socks_parse_message(in.take(socks_message_size), 0).kind;
        if (kind == socks_kind::keepalive)
            answered = send_datagram(r.control_socket.get(), socks_keepalive_answer()) ||
                       RELAY_FAILED(r, errno);
        else if (kind == socks_kind::keepalive_answer)
            r.unanswered_keepalives = 0;
    }
    r.control_input = to_bytes(in.rest());
    return answered;
}

// Acts on a datagram that carries nothing for the caller, and gives the error to report.
int absorb(relay& r, const socks_message& message) {
    if (message.kind == socks_kind::error)
        return message.error;
    if (message.kind == socks_kind::keepalive && !relay_keepalive_ack(r))
        return r.last_error;
    if (message.kind == socks_kind::keepalive_answer)
        r.unanswered_keepalives = 0;
    return EAGAIN;
}

} // namespace

bool relay_failed(relay& r, int error, const char* function, const char* file, int line) {
    relay_log(function, file, line, "FAILED");
    errno = r.last_error = error;
    return false;
}

bool relay_sys_error(relay& r, const char* function, const char* file, int line) {
    r.last_error = errno;
    relay_log(function, file, line, strfmt("SYS ERROR: %m").c_str());
    errno = r.last_error;
    return false;
}

std::optional<relay> relay_socket(relay_type type) {
    relay r;
    r.type = type;
    r.data_socket = open_socket(AF_INET, type == relay_type::stream ? SOCK_STREAM : SOCK_DGRAM);
    if (!r.data_socket) {
        RELAY_SYS_ERROR(r);
        return std::nullopt;
    }
    return r;
}

void relay_setopt(relay& r, relay_options options) {
    r.options = std::move(options);
}

bool relay_bind(relay& r, endpoint address) {
    if (address.ip != 0 && address.ip != r.options.server.ip)
        return RELAY_FAILED(r, EINVAL);
    if (r.type == relay_type::stream)
        return relay_do_cmd(r, socks_command::bind, address);
    if (address.port == 0)
        address.port = pick_local_port();
    return relay_do_cmd(r, socks_command::udp_associate, address);
}

void relay_close(relay& r) {
    r.data_socket.reset();
    r.control_socket.reset();
    r.state = relay_state::idle;
    r.listening = false;
}

bool relay_sendto(relay& r, byte_view data, endpoint destination) {
    if (!is_established(r, relay_type::datagram))
        return false;
    const bytes datagram = socks_datagram(destination, data, r.key);
    return send_datagram(r.data_socket.get(), datagram, r.udp_address) || RELAY_SYS_ERROR(r);
}

std::optional<received_datagram> relay_recvfrom(relay& r, std::span<uint8_t> buffer) {
    if (!is_established(r, relay_type::datagram))
        return std::nullopt;
    const auto received = receive_datagram(r.data_socket.get(), buffer);
    if (!received) {
        RELAY_SYS_ERROR(r);
        return std::nullopt;
    }
    if (received->from != r.udp_address) {
        LOG("dropped a datagram from %s, which is not the relay",
            endpoint_text(received->from).c_str());
        r.last_error = EAGAIN;
        return std::nullopt;
    }
    const socks_message message = socks_parse_message(received->data, r.key);
    if (message.kind != socks_kind::payload) {
        r.last_error = absorb(r, message);
        return std::nullopt;
    }
    std::ranges::copy(message.payload, buffer.begin());
    return received_datagram{buffer.first(message.payload.size()), message.source};
}

bool relay_keepalive(relay& r) {
    if (!is_established(r, r.type))
        return false;
    if (r.type == relay_type::datagram) {
        LOG("sock=%d(udp)", r.control_socket.get());
        if (!serve_control_connection(r))
            return false;
        if (!send_keepalive(r.control_socket.get()) ||
            !send_keepalive(r.data_socket.get(), r.udp_address))
            return RELAY_SYS_ERROR(r);
    } else if (!send_keepalive(r.data_socket.get())) {
        return RELAY_SYS_ERROR(r);
    }
    if (r.unanswered_keepalives == most_unanswered_keepalives) {
        r.last_error = ETIMEDOUT; // without a line: the process is about to end
        return false;
    }
    ++r.unanswered_keepalives;
    return true;
}

bool relay_keepalive_ack(relay& r) {
    return send_datagram(r.data_socket.get(), socks_keepalive_answer(), r.udp_address) ||
           RELAY_SYS_ERROR(r);
}

std::optional<endpoint> relay_getsockname(relay& r) {
    if (r.state == relay_state::established)
        return r.bound_address;
    RELAY_FAILED(r, EINVAL);
    return std::nullopt;
}

bool relay_connect(relay& r, endpoint destination) {
    if (r.type != relay_type::stream)
        return RELAY_FAILED(r, EINVAL);
    return relay_do_cmd(r, socks_command::connect, destination);
}

bool relay_listen(relay& r) {
    r.listening = is_established(r, relay_type::stream);
    return r.listening;
}

bool relay_send(relay& r, byte_view data) {
    if (!is_established(r, relay_type::stream))
        return false;
    return send_all(r.data_socket.get(), socks_xor(data, r.key)) || RELAY_SYS_ERROR(r);
}

std::optional<size_t> relay_recv(relay& r, std::span<uint8_t> buffer) {
    if (r.type == relay_type::datagram) {
        const auto received = relay_recvfrom(r, buffer);
        return received ? std::optional(received->data.size()) : std::nullopt;
    }
    if (!is_established(r, relay_type::stream))
        return std::nullopt;
    const ssize_t got = retry_interrupted(
        [&] { return ::recv(r.data_socket.get(), buffer.data(), buffer.size(), 0); });
    if (got < 0) {
        RELAY_SYS_ERROR(r);
        return std::nullopt;
    }
    std::ranges::copy(socks_xor(buffer.first(got), r.key), buffer.begin());
    return got;
}

} // namespace sipua
