// Calls on the headset, which the function key answers, switches and drops. The LED blinks slowly
// while the headset is in use.
#pragma once

#include "core/fxs_channel.h"

namespace atactl {

void watch_headset(fxs_channel& channel);

// These connect the port's audio, and make the LED say which is in use.
void use_headset(fxs_channel& channel);
void use_handset(fxs_channel& channel);

int answer_the_incoming_call(fxs_channel& channel);
int reject_the_incoming_call(fxs_channel& channel);
int headset_phone_switching(fxs_channel& channel);
int funckey_drop_call(fxs_channel& channel);

} // namespace atactl
