// The PSTN line itself: which port owns it, and its DSP, which listens on it. Keys go to the owner;
// while there is none, they are the exchange's DTMF caller ID.
#pragma once

#include "core/fxs_channel.h"

namespace atactl {

// The line's place in the registry, and the number of its DSP. A third port would take both.
constexpr int pstn_key_slot = 2;

// Without its DSP there is no line object: no port can own the line, and no number is an emergency.
void pstn_key_create(int id);

bool get_control_of_pstn_key(fxs_channel& channel);
bool release_control_of_pstn_key(const fxs_channel& channel);

const std::vector<std::string>& emergency_numbers();
// Whether any emergency number is configured; the second form also logs the answer.
bool emergency_calling_on();
bool emergency_call_enable();

} // namespace atactl
