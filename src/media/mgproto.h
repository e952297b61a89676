// The protocol of the media process: its message types, and the records that the messages carry.
// Bytes in, bytes out; docs/media-protocol.md has the layouts.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"
#include "platform/sockets.h"

namespace sipua {

// The first byte of a message. The reply to a request is the request's type plus one; a reply of
// any other type is an error, followed by its text.
enum mgp_type : uint8_t {
    MGP_GET_INFO = 1,
    MGP_INFO = 2,
    MGP_OPEN_CHANNEL = 3,
    MGP_CHANNEL_OPENED = 4,
    MGP_SET_CHANNEL_INFO = 5,
    MGP_CHANNEL_INFO_SET = 6,
    MGP_SET_CHANNEL_ENABLE = 7,
    MGP_CHANNEL_ENABLE_SET = 8,
    MGP_CLOSE_CHANNEL = 9,
    MGP_CHANNEL_CLOSED = 10,
    MGP_SEND_EVENT = 13,
    MGP_EVENT_SENT = 14,
    MGP_SET_SESSION_ATTR = 15,
    MGP_SESSION_ATTR_SET = 16,
};

// Its payload is the RTP payload type of telephone events, then the key as a character.
constexpr uint8_t MGP_EVENT_DTMF = 6;

constexpr uint8_t no_payload_type = 255;
constexpr uint32_t channel_kind_voice = 1;
constexpr uint8_t channel_mode_update = 0; // only tells the RFC 2833 payload type
constexpr uint8_t channel_mode_setup = 3;

enum class channel_enable : uint8_t { off, on, conference };
enum class device_kind : uint8_t { audio = 1, video, input, data };

// One codec. "t38fax" and "rfc2833" put parameters of their own into the same slots.
struct media_fmt {
    std::string name{}; // as the media process calls it
    uint8_t payload_type = 0;
    uint32_t bitrate = 0;
    uint32_t clock_rate = 0;
    uint16_t frame_bytes = 0;
    uint16_t frame_samples = 0;
    uint16_t frames_per_packet = 0; // 0 leaves the choice to the media process
    uint16_t frame_ms = 0;

    bool operator==(const media_fmt&) const = default;
};

// On the wire an absent address and 0.0.0.0:0 are the same.
struct channel_info {
    uint32_t channel_id = 0;
    uint32_t kind = channel_kind_voice;
    uint8_t mode = channel_mode_setup;
    std::optional<endpoint> local_rtp{};
    std::optional<endpoint> local_rtcp{};
    std::optional<endpoint> remote_rtp{};
    std::optional<endpoint> remote_rtcp{};
    std::optional<media_fmt> codec{};

    bool operator==(const channel_info&) const = default;
};

struct device_info {
    device_kind kind = device_kind::audio;
    std::string name{};
    std::vector<media_fmt> codecs{};

    bool operator==(const device_info&) const = default;
};

// What the media process says of itself.
struct media_gateway_info {
    std::string name{};
    uint8_t attribute = 0; // kept, not interpreted
    std::vector<device_info> devices{};

    bool operator==(const media_gateway_info&) const = default;
};

struct mg_event {
    uint8_t type = MGP_EVENT_DTMF;
    int session = -1;
    uint32_t channel_id = 0;
    bytes payload{};
};

// An encoder appends its record. It fails on a codec without a name, and on a list too long for its
// count byte; what it has written by then is of no use.
void encode_sin(const std::optional<endpoint>& address, byte_writer& out);
bool encode_media_fmt(const media_fmt& fmt, byte_writer& out);
bool encode_channel_info(const channel_info& info, byte_writer& out);
bool encode_device_info(const device_info& device, byte_writer& out);
bool encode_media_gateway_info(const media_gateway_info& info, byte_writer& out);

// These take their record from the front of the reader. Of a device's codecs the first 16 are kept.
std::optional<endpoint> decode_sin(byte_reader& in);
std::optional<media_fmt> decode_media_fmt(byte_reader& in);
std::optional<device_info> decode_device_info(byte_reader& in);

// These records end their message. Only its length tells whether a channel has a codec. Of the
// devices the first 16 are kept.
std::optional<channel_info> decode_channel_info(byte_view record);
std::optional<media_gateway_info> decode_media_gateway_info(byte_view record);

// 0 when the two are the same codec, by payload type or else by name; otherwise -1.
int media_fmt_compare(const media_fmt& a, const media_fmt& b);

extern const std::array<media_fmt, 7> builtin_media_fmts;

// The built-in codecs that an account's preference names, as in "g729, ulaw:alaw", in that order.
// Without a preference, all of them.
device_info build_mg_info(const std::optional<std::string>& codec_preference,
                          std::string_view device_name);

} // namespace sipua
