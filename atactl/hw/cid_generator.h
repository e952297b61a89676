// Sending caller ID to a telephone: an alert (a ring or the CAS tone), a pause, the FSK message,
// and then perhaps the ring. CID_SIGNALING_TYPE chooses among the seven sequences.
#pragma once

#include <functional>

#include "hw/cid_codec.h"
#include "hw/dsp.h"

namespace atactl {

struct cid_signalling {
    bool reverses_line = false;
    bool alerts_by_ring = true;
    bool rings_afterwards = true;
};

struct cid_generator {
    explicit cid_generator(audio_line& line) : line(line) {}

    audio_line& line;
    std::function<void(bool on)> ring; // however the port rings its telephone
    timer_handle timer = create_timer(50ms, {});
    cid_info caller;
    cid_signalling signalling;
    milliseconds delay_before_cid{};
    milliseconds delay_after_cid{};
    milliseconds delay_before_cas{};
    milliseconds cas_duration{};
    milliseconds first_ring_duration{};
    uint32_t fsk_mode = 0;
};

// Reads the settings.
void init_cid_generator(cid_generator& generator);

// Starts the whole sequence.
void generate_cid(cid_generator& generator, const cid_info& caller);

// Sends the generator's caller at once, for a port that has rung already and will ring by itself.
void start_gen_cid2(cid_generator& generator);

void clean_up_cid(cid_generator& generator);
void stop_ring_and_cid(cid_generator& generator);

// Ends a sequence that is under way, whose last step would start the ringing again.
void cancel_cid(cid_generator& generator);

// The time from the start of a sequence to its message.
milliseconds get_delay_to_cid();

// Alerts a telephone that is in a call: plays the two tones and waits for its acknowledgement.
using tone_descriptor = std::array<uint8_t, 28>;
bool callwaiting(device& control, tone_descriptor first, tone_descriptor second);

} // namespace atactl
