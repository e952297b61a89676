// The SOCKS5 relay client: a socket-like record whose traffic travels through a relay server.
// Negotiating blocks; the datagram operations never do. After a failure relay_get_last_error tells
// why: an errno value, or the server's reply code.
#pragma once

#include "net/relay_wire.h"
#include "platform/clock.h"

namespace sipua {

enum class relay_type { stream, datagram };
enum class relay_state { idle = 0, established = 4 };

struct relay_options {
    endpoint server;
    std::optional<std::string> user;
    std::optional<std::string> password;
    bool private_method = false;
    milliseconds timeout = 20s; // for each step of the negotiation; 0 or less is no limit
};

struct relay {
    relay_type type = relay_type::datagram;
    relay_options options;
    unique_fd data_socket;
    unique_fd control_socket; // a datagram association lasts as long as this connection
    bytes control_input;      // the start of a message whose rest has not arrived
    relay_state state = relay_state::idle;
    bool listening = false;
    int last_error = 0;
    int unanswered_keepalives = 0;
    endpoint bound_address;
    endpoint udp_address; // where the server takes and sends datagrams
    uint8_t key = 0;      // of the private method; 0 under the others
};

std::optional<relay> relay_socket(relay_type type);
void relay_setopt(relay& r, relay_options options);

// Negotiates a UDP association, or a BIND for a stream relay. The address must be the any-address
// or the server's; a datagram relay picks a local port when the port is 0.
bool relay_bind(relay& r, endpoint address);

// Closes both sockets ahead of the record's end.
void relay_close(relay& r);

bool relay_sendto(relay& r, byte_view data, endpoint destination);

// One relayed datagram at the front of the buffer, which needs 10 bytes more than the datagram.
// Keepalives, and whatever does not come from the relay, are dealt with here and give EAGAIN.
std::optional<received_datagram> relay_recvfrom(relay& r, std::span<uint8_t> buffer);

// To be called periodically. False when the relay is lost: a send failed, or this is the seventh
// keepalive since the last answer.
bool relay_keepalive(relay& r);
bool relay_keepalive_ack(relay& r);

// The address under which others reach us.
std::optional<endpoint> relay_getsockname(relay& r);

// Stream relays. Sending and receiving wait; 0 bytes received is the end of the stream.
bool relay_connect(relay& r, endpoint destination);
bool relay_listen(relay& r);
bool relay_send(relay& r, byte_view data);
std::optional<size_t> relay_recv(relay& r, std::span<uint8_t> buffer);

inline int relay_get_sock(const relay& r) {
    return r.data_socket.get();
}

inline void relay_set_sock(relay& r, unique_fd socket) {
    r.data_socket = std::move(socket);
}

inline relay_state relay_get_state(const relay& r) {
    return r.state;
}

inline int relay_get_last_error(const relay& r) {
    return r.last_error;
}

} // namespace sipua
