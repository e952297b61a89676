#include <fcntl.h>
#include <poll.h>

#include <cstring>

#include "kit/log.h"
#include "net/relay_internal.h"

namespace sipua {
namespace {

// The steps of this file leave the reason for a failure in errno.
bool fail_with(int error) {
    errno = error;
    return false;
}

// The connection on which a relay negotiates. Each step has the whole time limit to itself.
struct connection {
    int fd;
    milliseconds timeout;
};

using deadline = std::optional<time_point>;

deadline start_step(connection conn) {
    return conn.timeout > 0s ? deadline(monotonic_now() + conn.timeout) : std::nullopt;
}

bool wait_for(int fd, short events, deadline end) {
    log_flush();
    for (;;) {
        pollfd watch{fd, events, 0};
        const int ready = ::poll(&watch, 1, end ? poll_timeout(time_until(*end)) : -1);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
        if (end && monotonic_now() >= *end)
            return fail_with(ETIMEDOUT);
    }
}

bool finish_connect(connection conn) {
    int error = 0;
    socklen_t size = sizeof error;
    if (!wait_for(conn.fd, POLLIN | POLLOUT, start_step(conn)) ||
        ::getsockopt(conn.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return false;
    if (error == 0)
        return true;
    LOG("socket error %s", std::strerror(error));
    return fail_with(error);
}

bool timed_connect(relay& r, connection conn) {
    LOG("%s", endpoint_text(r.options.server).c_str());
    const int flags = ::fcntl(conn.fd, F_GETFL);
    ::fcntl(conn.fd, F_SETFL, flags | O_NONBLOCK);
    if (!connect_socket(conn.fd, r.options.server)) {
        if (errno != EINPROGRESS)
            return RELAY_SYS_ERROR(r);
        if (!finish_connect(conn))
            return false;
    }
    return ::fcntl(conn.fd, F_SETFL, flags) == 0;
}

bool try_again() {
    return errno == EINTR || errno == EAGAIN;
}

bool sendn(connection conn, byte_view data) {
    for (const deadline end = start_step(conn); !data.empty();) {
        if (!wait_for(conn.fd, POLLOUT, end))
            return false;
        const ssize_t sent = ::send(conn.fd, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0)
            data = data.subspan(sent);
        else if (!try_again())
            return false;
    }
    return true;
}

bool recvn(connection conn, std::span<uint8_t> room) {
    for (const deadline end = start_step(conn); !room.empty();) {
        if (!wait_for(conn.fd, POLLIN, end))
            return false;
        const ssize_t got = ::recv(conn.fd, room.data(), room.size(), MSG_DONTWAIT);
        if (got == 0)
            return fail_with(EPIPE);
        if (got > 0)
            room = room.subspan(got);
        else if (!try_again())
            return false;
    }
    return true;
}

// Sends the message and gives the server's one-byte answer.
std::optional<uint8_t> ask(connection conn, byte_view message) {
    std::array<uint8_t, socks_answer_size> answer{};
    if (!sendn(conn, message) || !recvn(conn, answer))
        return std::nullopt;
    return answer.back();
}

bool has_credentials(const relay_options& options) {
    const auto fits = [](const std::optional<std::string>& text) {
        return text && text->size() <= socks_longest_credential;
    };
    if (!fits(options.user))
        LOG("user name missing");
    else if (!fits(options.password))
        LOG("password missing");
    else
        return true;
    return false;
}

std::optional<bytes> relay_varn_auth(relay& r) {
    LOG("using the new encrypt method");
    if (!has_credentials(r.options))
        return std::nullopt;
    // The time of day's seconds XOR its microseconds, whose low byte, the XOR key, must not be 0.
    uint32_t nonce = 0;
    do {
        const std::chrono::microseconds now = wall_clock_us();
        const auto whole_seconds = std::chrono::floor<seconds>(now);
        nonce = static_cast<uint32_t>(whole_seconds.count()) ^
                static_cast<uint32_t>((now - whole_seconds).count());
        r.key = static_cast<uint8_t>(nonce);
    } while (r.key == 0);
    r.options.private_method = true;
    return socks_private_request(*r.options.user, *r.options.password, nonce);
}

// Empty when the method needs no message; nothing when we cannot follow it.
std::optional<bytes> relay_build_auth(relay& r, socks_method method) {
    switch (method) {
    case socks_method::none:
        return bytes{};
    case socks_method::password:
        LOG("using the simple auth method");
        if (!has_credentials(r.options))
            return std::nullopt;
        return socks_password_request(*r.options.user, *r.options.password);
    case socks_method::private_digest:
        LOG("using the varn encrypt auth method");
        return relay_varn_auth(r);
    }
    return std::nullopt;
}

bool authenticate(relay& r, connection conn) {
    const auto method = ask(conn, socks_method_selection(r.options.private_method));
    if (!method)
        return false;
    const auto message = relay_build_auth(r, socks_method{*method});
    if (!message)
        return fail_with(EACCES);
    if (message->empty())
        return true;
    const auto status = ask(conn, *message);
    return status && (*status == 0 || fail_with(EACCES));
}

bool request(const relay& r, connection conn, socks_command command, endpoint address,
             endpoint& granted) {
    LOG("cmd=%d %s", static_cast<int>(command), endpoint_text(address).c_str());
    if (!sendn(conn, socks_request(command, address)))
        return false;
    std::array<uint8_t, socks_message_size> message{};
    if (!recvn(conn, message)) {
        LOG("recvn error: %m");
        return false;
    }
    const socks_reply reply = socks_parse_reply(message);
    if (reply.code != 0)
        return fail_with(reply.code);
    if (!reply.bound)
        return fail_with(EINVAL);
    granted = *reply.bound;
    if (granted.ip == 0)
        granted.ip = r.options.server.ip;
    return true;
}

bool open_association(relay& r, uint16_t local_port) {
    if (!bind_socket(r.data_socket.get(), endpoint{0, local_port}))
        return false;
    r.control_socket = open_socket(AF_INET, SOCK_STREAM);
    return static_cast<bool>(r.control_socket);
}

} // namespace

bool relay_do_cmd(relay& r, socks_command command, endpoint address) {
    RELAY_CHECK_POINT();
    const bool datagram = r.type == relay_type::datagram;
    if (datagram && !open_association(r, address.port))
        return RELAY_SYS_ERROR(r);

    const connection conn{(datagram ? r.control_socket : r.data_socket).get(), r.options.timeout};
    endpoint granted;
    if (!timed_connect(r, conn) || !authenticate(r, conn) ||
        !request(r, conn, command, address, granted))
        return RELAY_FAILED(r, errno);

    r.state = relay_state::established;
    if (datagram) {
        r.udp_address = granted;
        r.bound_address = {r.options.server.ip, address.port};
        LOG("udp bind succeed: %s:%d/%d", ipv4_text(granted.ip).c_str(), address.port,
            granted.port);
        relay_keepalive(r); // shows the server where our datagrams come from
    } else {
        r.bound_address = granted;
        LOG("tcp bind succeed: %s", endpoint_text(granted).c_str());
    }
    LOG("bind socket %d", r.data_socket.get());
    return true;
}

} // namespace sipua
