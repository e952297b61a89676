#include "media/mgsock.h"

#include <netinet/in.h>

#include "kit/log.h"
#include "platform/paths.h"
#include "platform/sockets.h"
#include "platform/text.h"

namespace sipua {

namespace {

constexpr uint16_t default_port = 6221;
constexpr uint16_t default_liveness_port = 5060;
constexpr int linger_seconds = 5;
constexpr const char* liveness_local_path = "/tmp/.mg_cli0";

std::optional<socket_address> tcp_address(std::string_view text, uint16_t port_if_none) {
    const auto where = parse_endpoint(text, port_if_none);
    if (!where || where->port == 0 || !std::ranges::all_of(after(text, ':'), is_digit)) {
        errno = EINVAL;
        return std::nullopt;
    }
    return *where;
}

std::optional<socket_address> parse_mg_address(std::string_view text, uint16_t bare_port) {
    if (text.starts_with("unix:"))
        return unix_address(after(text, ':'));
    if (text.starts_with("tcp:"))
        return tcp_address(after(text, ':'), default_port);
    return contains(text, "/") ? unix_address(text) : tcp_address(text, bare_port);
}

unique_fd stream_connect(const socket_address& address) {
    unique_fd fd = open_socket(address.storage.ss_family, SOCK_STREAM);
    if (fd && address.storage.ss_family == AF_INET) {
        const linger option{.l_onoff = 1, .l_linger = linger_seconds};
        ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &option, sizeof option);
    }
    log_flush(); // a TCP connection may take a while
    if (fd && !connect_socket(fd.get(), address))
        fd.reset();
    return fd;
}

unique_fd liveness_failure(const char* step) {
    LOG("%s error:%m", step);
    return {};
}

bool receive_all(int fd, std::span<uint8_t> rest) {
    log_flush();
    while (!rest.empty()) {
        const ssize_t got =
            retry_interrupted([&] { return ::recv(fd, rest.data(), rest.size(), 0); });
        if (got <= 0)
            return false;
        rest = rest.subspan(got);
    }
    return true;
}

} // namespace

unique_fd mg_connect(std::string_view address) {
    const auto peer = parse_mg_address(address, default_port);
    unique_fd fd = peer ? stream_connect(*peer) : unique_fd();
    if (!fd)
        LOG("Error:%m");
    return fd;
}

unique_fd create_mg_socket(std::string_view address) {
    const auto peer = parse_mg_address(address, default_liveness_port);
    if (!peer)
        return liveness_failure("connect");
    const int family = peer->storage.ss_family;
    unique_fd fd = open_socket(family, SOCK_STREAM);
    if (!fd)
        return liveness_failure("socket create");
    // Every line takes this name from the line before it, whose connection does not suffer.
    if (family == AF_UNIX && !bind_path(fd.get(), ata_path(liveness_local_path)))
        return liveness_failure("socket bind");
    log_flush();
    if (!connect_socket(fd.get(), *peer))
        return liveness_failure("connect");
    return fd;
}

bool mgcli_send_packet(int fd, byte_view body) {
    if (body.size() > UINT16_MAX) {
        LOG_FAILED();
        return false;
    }
    // In one piece: over TCP a body that follows its length would wait for a delayed ACK.
    if (send_all(fd, byte_writer().le16(body.size()).put(body).data()))
        return true;
    LOG("Error:%m");
    return false;
}

std::optional<bytes> mgcli_recv_packet(int fd, size_t limit) {
    uint8_t length[2];
    if (!receive_all(fd, length))
        return std::nullopt;
    bytes body(byte_reader(length).le16());
    if (!receive_all(fd, body))
        return std::nullopt;
    body.resize(std::min(body.size(), limit));
    return body;
}

} // namespace sipua
