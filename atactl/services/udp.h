// The UDP sockets of billing and of the line-information reports.
#pragma once

#include <functional>

#include "platform/sockets.h"

namespace atactl {

// Bound to the port on every address. A failure is logged.
unique_fd socket_init(uint16_t port);

// "a.b.c.d" with an optional ":port", else port 0. One blank in front and any other text behind
// the address are ignored.
std::optional<endpoint> sock_aton(std::string_view text);

// To the broadcast address of every interface. False when there is none, or a send fails.
bool broadcast(int socket, byte_view data, uint16_t port);

// One datagram, cut to the buffer's size. A failure is logged.
std::optional<received_datagram> receive_logged(int socket, std::span<uint8_t> buffer);

// One whole datagram of less than the buffer's size. A longer one is logged and dropped: what was
// cut off could have changed the meaning of what is left.
std::optional<received_datagram> receive_whole(int socket, std::span<uint8_t> buffer);

// Repeats a receive that fails with EAGAIN, six attempts in all. The receive never waits, so a
// datagram that the socket no longer holds when it is read gives EAGAIN.
using receive_attempt = std::function<std::optional<received_datagram>()>;
std::optional<received_datagram> receive_retrying(const receive_attempt& attempt);

} // namespace atactl
