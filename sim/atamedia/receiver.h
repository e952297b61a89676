// The RTP stream that a channel receives, turned back into steady sound. Packets are placed by
// their timestamps behind a short delay; what is missing is silence, and a key event is its tone.
#pragma once

#include <deque>

#include "sim/atamedia/audio.h"
#include "sim/atamedia/rtp.h"

namespace sim {

class rtp_receiver {
public:
    void take_audio(const rtp_packet& packet, g711_law law);
    void take_key_event(const rtp_packet& packet);

    // The next 10 ms.
    audio_frame play();

private:
    void place(uint32_t ssrc, uint32_t timestamp, const std::vector<int16_t>& samples);

    std::deque<int16_t> waiting_;
    uint32_t timestamp_ = 0; // of the next sample to be played
    std::optional<uint32_t> ssrc_;

    // Each report of a key gives its whole duration so far, of which this much has been placed.
    std::optional<uint32_t> key_timestamp_;
    int key_placed_ = 0;
};

} // namespace sim
