#include "platform/sockets.h"

#include <arpa/inet.h>
#include <sys/un.h>

#include <cstddef>
#include <cstring>

#include "platform/text.h"

std::optional<uint32_t> parse_ipv4(std::string_view text) {
    const auto fields = split(text, '.');
    if (fields.size() != 4)
        return std::nullopt;
    uint32_t ip = 0;
    for (const std::string_view field : fields) {
        if (field.empty() || field.size() > 3 || !std::ranges::all_of(field, is_digit) ||
            to_int(field) > 255)
            return std::nullopt;
        ip = ip << 8 | to_int(field);
    }
    return ip;
}

std::string ipv4_text(uint32_t ip) {
    return strfmt("%u.%u.%u.%u", ip >> 24, ip >> 16 & 0xFF, ip >> 8 & 0xFF, ip & 0xFF);
}

std::string endpoint_text(endpoint where) {
    return strfmt("%s:%d", ipv4_text(where.ip).c_str(), where.port);
}

uint16_t to_port(std::string_view text) {
    const int number = to_int(text);
    return number > 0 && number <= UINT16_MAX ? number : 0;
}

host_port split_host_port(std::string_view text, uint16_t default_port) {
    return {std::string(before(text, ':')),
            contains(text, ":") ? to_port(after(text, ':')) : default_port};
}

std::optional<endpoint> parse_endpoint(std::string_view text, uint16_t default_port) {
    const host_port parts = split_host_port(text, default_port);
    const auto ip = parse_ipv4(parts.host);
    if (!ip)
        return std::nullopt;
    return endpoint{*ip, parts.port};
}

std::optional<endpoint> parse_sockaddr_in(std::string_view text) {
    constexpr uint16_t sip_port = 5060;
    return parse_endpoint(text, sip_port);
}

socket_address::socket_address(endpoint where) : length(sizeof(sockaddr_in)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(where.ip);
    address.sin_port = htons(where.port);
    std::memcpy(&storage, &address, sizeof address);
}

endpoint socket_address::to_endpoint() const {
    if (storage.ss_family != AF_INET)
        return {};
    sockaddr_in address;
    std::memcpy(&address, &storage, sizeof address);
    return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

std::optional<socket_address> unix_address(std::string_view path) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    socket_address result;
    std::memcpy(&result.storage, &address, sizeof address);
    result.length = offsetof(sockaddr_un, sun_path) + path.size() + 1;
    return result;
}

unique_fd open_socket(int family, int type) {
    return unique_fd(::socket(family, type | SOCK_CLOEXEC, 0));
}

bool bind_socket(int fd, const socket_address& address) {
    return ::bind(fd, address.get(), address.length) == 0;
}

bool connect_socket(int fd, const socket_address& address) {
    return ::connect(fd, address.get(), address.length) == 0;
}

bool bind_path(int fd, const std::string& path) {
    const auto address = unix_address(path);
    if (!address)
        return false;
    ::unlink(path.c_str());
    return bind_socket(fd, *address);
}

bool connect_path(int fd, const std::string& path) {
    const auto address = unix_address(path);
    return address && connect_socket(fd, *address);
}

std::optional<endpoint> local_endpoint(int fd) {
    socket_address address;
    address.length = sizeof address.storage;
    if (::getsockname(fd, address.get(), &address.length) != 0)
        return std::nullopt;
    return address.to_endpoint();
}

bool send_all(int fd, byte_view data) {
    while (!data.empty()) {
        const ssize_t sent =
            retry_interrupted([&] { return ::send(fd, data.data(), data.size(), MSG_NOSIGNAL); });
        if (sent < 0)
            return false;
        data = data.subspan(sent);
    }
    return true;
}

bool send_datagram(int fd, byte_view data, const socket_address& to) {
    return retry_interrupted([&] {
               return ::sendto(fd, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                               to.length ? to.get() : nullptr, to.length);
           }) >= 0;
}

std::optional<received_datagram> receive_datagram(int fd, std::span<uint8_t> buffer) {
    socket_address from;
    from.length = sizeof from.storage;
    const ssize_t size = retry_interrupted([&] {
        return ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT, from.get(), &from.length);
    });
    if (size < 0)
        return std::nullopt;
    return received_datagram{buffer.first(size), from.to_endpoint()};
}
