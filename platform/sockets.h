// Socket addresses as plain values, and the few socket calls that take them.
// On failure errno tells why.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bytes.h"
#include "platform/unique_fd.h"

// An IPv4 address and port, both in host byte order.
struct endpoint {
    uint32_t ip = 0;
    uint16_t port = 0;

    bool operator==(const endpoint&) const = default;
};

// Exactly four decimal fields of 0 to 255.
std::optional<uint32_t> parse_ipv4(std::string_view text);

std::string ipv4_text(uint32_t ip);
std::string endpoint_text(endpoint where);

// A host name or dotted address with its port, as in "sip.example.org:5070".
struct host_port {
    std::string host;
    uint16_t port = 0;
};

// A number that is no port gives 0, which nothing can be sent to.
uint16_t to_port(std::string_view text);

host_port split_host_port(std::string_view text, uint16_t default_port);

// "a.b.c.d" or "a.b.c.d:port".
std::optional<endpoint> parse_endpoint(std::string_view text, uint16_t default_port);

// The same, with port 5060 when none is given: how a link names its peer by address.
std::optional<endpoint> parse_sockaddr_in(std::string_view text);

// An IPv4 or local address in the form that the system takes.
struct socket_address {
    socket_address() = default;
    socket_address(endpoint where);

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
    endpoint to_endpoint() const;

    sockaddr_storage storage{};
    socklen_t length = 0;
};

// A path that is too long for the system is an error (ENAMETOOLONG), never cut.
std::optional<socket_address> unix_address(std::string_view path);

// A new socket that other programs do not inherit.
unique_fd open_socket(int family, int type);

bool bind_socket(int fd, const socket_address& address);
bool connect_socket(int fd, const socket_address& address);

// Removes whatever lies at the path and binds the local socket there.
bool bind_path(int fd, const std::string& path);
bool connect_path(int fd, const std::string& path);

std::optional<endpoint> local_endpoint(int fd);

// Waits until the stream has taken all of it. Never raises SIGPIPE.
bool send_all(int fd, byte_view data);

// One datagram, sent without waiting. An empty address means the connected peer.
bool send_datagram(int fd, byte_view data, const socket_address& to = {});

struct received_datagram {
    std::span<uint8_t> data; // the front of the caller's buffer
    endpoint from;           // zero on a local socket
};

// One datagram, cut to the buffer, taken without waiting.
std::optional<received_datagram> receive_datagram(int fd, std::span<uint8_t> buffer);
