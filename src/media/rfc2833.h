// The telephone-event payloads (RFC 2833, section 3.5) that stand for one press of a key.
// sipua sends them in SIP INFO requests; on the RTP stream they are the media process's job.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace sipua {

struct rfc2833 {
    uint8_t event = 0;
    int counter = 0; // payloads made so far
    int volume = 7;  // in -dBm0
};

struct rfc2833_payload {
    std::array<uint8_t, 4> data;
    uint16_t duration; // in timestamp units
};

// Only '0' to '9', '*' and '#' have an event.
std::optional<rfc2833> rfc2833_create_event(char key);

// The event's next payload: two while the key is down, three that end it, then nothing.
std::optional<rfc2833_payload> rfc2833_fill_buffer(rfc2833& event);

} // namespace sipua
