// What this edition adds to the VoIP states: the ways over to the PSTN line, PSTN calls that arrive
// meanwhile, and the function key.
#pragma once

#include "core/fxs_channel.h"

namespace atactl {

extern const channel_state voip_answering_incoming_call_state; // on the headset

void add_pstn_rows_to_voip_states();

// Handlers that this edition gives the call state.
int pstn_indicator_gen(fxs_channel& channel);
int pstn_release_call_in_voip_state(fxs_channel& channel);
int key_press_voip_calling(fxs_channel& channel, const event_argument& pressed);
int handle_dial_info(fxs_channel& channel);

// Steps a counter of the port between 0 and 1, and returns it.
int handle_mute(fxs_channel& channel);

} // namespace atactl
