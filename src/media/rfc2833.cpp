#include "media/rfc2833.h"

#include <algorithm>
#include <string_view>

namespace sipua {

namespace {

constexpr std::string_view keys_by_event = "0123456789*#";
constexpr int packet_count = 5;
constexpr int first_end_packet = 2;
constexpr int duration_step = 160;
constexpr int end_bit = 0x80;
constexpr int volume_mask = 0x3F;

} // namespace

std::optional<rfc2833> rfc2833_create_event(char key) {
    const size_t event = keys_by_event.find(key);
    if (event == std::string_view::npos)
        return std::nullopt;
    return rfc2833{.event = static_cast<uint8_t>(event)};
}

std::optional<rfc2833_payload> rfc2833_fill_buffer(rfc2833& event) {
    if (event.counter >= packet_count)
        return std::nullopt;
    const int packet = event.counter++;
    const uint16_t duration = (std::min(packet, first_end_packet) + 1) * duration_step;
    const uint8_t flags = (packet >= first_end_packet ? end_bit : 0) | (event.volume & volume_mask);
    const uint8_t high = duration >> 8;
    const uint8_t low = duration & 0xFF;
    return rfc2833_payload{{event.event, flags, high, low}, duration};
}

} // namespace sipua
