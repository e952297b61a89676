// What is said to a relay server: SOCKS5 (RFC 1928) with user and password (RFC 1929), a private
// method that proves the password with MD5 and then XORs the payload, and private keepalives.
#pragma once

#include <optional>

#include "platform/sockets.h"

namespace sipua {

enum class socks_method : uint8_t { none = 0x00, password = 0x02, private_digest = 0xDB };
enum class socks_command : uint8_t { connect = 1, bind = 2, udp_associate = 3 };

// The method choice and the authentication status: a version, and the answer.
constexpr size_t socks_answer_size = 2;
// A request, a reply, a keepalive, and the header of a relayed datagram.
constexpr size_t socks_message_size = 10;
constexpr size_t socks_longest_credential = 255;

bytes socks_method_selection(bool offer_private);
bytes socks_password_request(std::string_view user, std::string_view password);
bytes socks_private_request(std::string_view user, std::string_view password, uint32_t nonce);
bytes socks_request(socks_command command, endpoint address);

struct socks_reply {
    uint8_t code = 0;              // 0 is success
    std::optional<endpoint> bound; // nothing when it is not IPv4
};

socks_reply socks_parse_reply(byte_view message);

bytes socks_keepalive();
bytes socks_keepalive_answer();

// A key of 0, which stands for every method but the private one, changes nothing.
bytes socks_xor(byte_view payload, uint8_t key);

bytes socks_datagram(endpoint destination, byte_view payload, uint8_t key);

enum class socks_kind { payload, keepalive, keepalive_answer, other_private, error };

struct socks_message {
    socks_kind kind = socks_kind::error;
    int error = 0; // the server's code, or EDOM for what cannot be understood
    endpoint source;
    bytes payload;
};

// A datagram from the relay, or one message of the control connection.
socks_message socks_parse_message(byte_view data, uint8_t key);

} // namespace sipua
