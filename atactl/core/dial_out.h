// A channel's use of the dial plan: its own setting together with the digit map, which all share.
#pragma once

#include "core/fxs_channel.h"

namespace atactl {

// A changed file takes effect at the next start.
void load_digit_map();

// Whether the keys collected so far are a whole number.
bool number_is_complete(fxs_channel& channel);

// Rewrites the number and sends it to the user agent. A number that is refused gets its tone.
bool fxs_dial_out(fxs_channel& channel, std::string number);

} // namespace atactl
