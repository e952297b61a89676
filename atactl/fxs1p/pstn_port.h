// What a port has in this edition only: above all its relay, and the check that there is a live
// line behind it.
#pragma once

#include "core/fxs_channel.h"
#include "fxs1p/pstn_hook.h"
#include "fxs1p/ring_generator.h"
#include "hw/front_panel.h"

namespace atactl {

enum class side { pstn = 0, voip = 1 };

struct pstn_port {
    side relay_state = side::voip;

    hook_detection hook_mode = hook_detection::per_port;
    std::shared_ptr<pstn_hook> hook_detector;
    timer_handle line_detect_timer;
    int line_detect_count = 0;

    std::string pstn_digits;    // keyed first, they keep the call on the PSTN line
    std::string undecided_keys; // those of a call whose line is not yet known

    ring_generator ringer;
    std::unique_ptr<headset_poller> headset;
};

pstn_port& port_of(const fxs_channel& channel);
void pstn_port_create(fxs_channel& channel);

// With a shared detector the port rings its telephone for the PSTN line. Otherwise the relay lets
// the line ring it.
bool rings_for_pstn_line(const fxs_channel& channel);

// With `take_control`, the port also claims the line or gives it up.
bool fxs1p_fxs_pstn_voip_switch(fxs_channel& channel, side to, bool take_control);
void relay_to_voip(fxs_channel& channel);

// relay_to_voip() unless the relay is there already. True when it moved.
bool return_to_voip(fxs_channel& channel);

// Moves the relay and nothing else.
bool drive_relay(const fxs_channel& channel, side to);

enum class pstn_switch { done = 0, no_line = -1, line_in_use = -2 };
pstn_switch switch_to_pstn(fxs_channel& channel);

// The port that is using the PSTN line, judged as this port's kind of detector allows.
fxs_channel* fxs1p_find_channel_in_pstn(const fxs_channel& channel);

// The first port whose relay is on the PSTN side.
fxs_channel* find_channel_in_pstn();

// Lets a PSTN call ring the port, and makes the user agent's line busy meanwhile.
void handle_pstn_incoming_call(fxs_channel& channel);

void reset_line_detect_timer();

} // namespace atactl
