// Classic STUN (RFC 3489): the message codec, and the binding discovery that tells a device behind
// a NAT its public address. The codec's traces and complaints go to standard output.
#pragma once

#include <array>
#include <optional>

#include "platform/sockets.h"

namespace sipua {

constexpr uint16_t stun_default_port = 3478;
constexpr uint16_t stun_binding_request = 0x0001;
constexpr uint16_t stun_binding_response = 0x0101;
constexpr uint32_t stun_change_port = 0x02;
constexpr uint32_t stun_change_ip = 0x04;
constexpr size_t STUN_MAX_STRING = 256;

using stun_id = std::array<uint8_t, 16>;

struct stun_error {
    uint8_t error_class = 0;
    uint8_t number = 0;
    std::string reason;

    bool operator==(const stun_error&) const = default;
};

struct stun_msg {
    uint16_t type = 0;
    stun_id id{};

    std::optional<endpoint> mapped_address;
    std::optional<endpoint> response_address;
    std::optional<uint32_t> change_request;
    std::optional<endpoint> source_address;
    std::optional<endpoint> changed_address;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<bytes> message_integrity;
    std::optional<stun_error> error_code;
    std::optional<std::vector<uint16_t>> unknown_attributes;
    std::optional<endpoint> reflected_from;

    bool operator==(const stun_msg&) const = default;
};

// A Binding Request with an unpredictable transaction id, whose first byte is `id` unless that is
// 0.
stun_msg stunBuildReqSimple(std::string_view username, bool change_port, bool change_ip,
                            uint8_t id);

// The lengths of the texts must be multiples of 4. A password adds a MESSAGE-INTEGRITY that holds a
// fixed text and proves nothing.
bytes stunEncodeMessage(const stun_msg& msg, std::string_view password, bool verbose);

// Nothing unless the message is well formed.
std::optional<stun_msg> stunParseMessage(byte_view data, bool verbose);

void printStunAddress4(endpoint address);

struct stun_client {
    std::vector<stun_id> recent_ids; // oldest first
};

// The next Binding Request to send.
bytes stun_client_request(stun_client& client);

// Our public address, when the datagram is the Binding Response to a recent request: a host that
// has not seen the request cannot move our Contact. Every datagram goes through the parser, whose
// complaint about a SIP text is the only trace it leaves.
std::optional<endpoint> stun_client_mapped_address(stun_client& client, byte_view datagram);

// Lowercase hex.
std::string stunToHex(byte_view data);

// "host" or "host:port", with a port of 1024 to 65534. A host that does not resolve stands for
// 127.0.0.1. Blocks for the lookup.
std::optional<endpoint> stunParseHostName(std::string_view name, uint16_t default_port);
std::optional<endpoint> stunParseServerName(std::string_view name);

// The IPv4 addresses of this machine, without those of the loopback network.
std::vector<uint32_t> stunFindLocalInterfaces();

} // namespace sipua
