// The RTP stream that a channel sends: its audio in packets of the agreed length, and in place of
// the audio, while a key is down, that key's telephone events.
#pragma once

#include <deque>
#include <vector>

#include "sim/atamedia/audio.h"
#include "sim/atamedia/rtp.h"

namespace sim {

class rtp_sender {
public:
    rtp_sender();

    // Begins a talkspurt after a pause, over which the timestamps run on.
    void resume(time_point now);

    // Keys are sent one after the other. False when too many are waiting.
    bool press_key(uint8_t payload_type, uint8_t event);

    // Takes the next 10 ms of sound, and returns the datagrams that are now due.
    std::vector<bytes> advance(const audio_frame& frame, const audio_format& format);

private:
    struct key_press {
        uint8_t payload_type;
        uint8_t event;
        int elapsed = 0; // in samples
    };

    void advance_key(key_press& key, std::vector<bytes>& due);
    bytes packet(uint8_t payload_type, uint32_t timestamp, byte_view payload);

    uint32_t ssrc_;
    uint16_t sequence_;
    uint32_t timestamp_;    // of the next sample to be taken
    time_point next_frame_; // when that sample is spoken
    bool marker_ = true;
    std::vector<int16_t> unsent_;
    std::deque<key_press> keys_;
};

} // namespace sim
