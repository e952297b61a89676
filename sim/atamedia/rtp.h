// RTP packets (RFC 3550), the telephone events that travel in them (RFC 2833), and the formats that
// a channel has agreed on with its peer.
#pragma once

#include <optional>
#include <string_view>

#include "platform/bytes.h"
#include "sim/atamedia/g711.h"

namespace sim {

struct rtp_packet {
    bool marker = false;
    uint8_t payload_type = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    byte_view payload{};
};

constexpr uint8_t max_payload_type = 127;

bytes encode_rtp(const rtp_packet& packet);
std::optional<rtp_packet> decode_rtp(byte_view datagram);

// The key of each event code.
constexpr std::string_view event_keys = "0123456789*#ABCD";

struct audio_format {
    g711_law law;
    uint8_t payload_type;
    size_t packet_samples;
};

} // namespace sim
