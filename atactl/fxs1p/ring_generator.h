// Ringing with the cadence cut in software. The PSTN ring detector would take a port's own ringing
// for a call, so it is switched off for just as long as a bell sounds.
#pragma once

#include "core/fxs_channel.h"

namespace atactl {

struct ring_generator {
    timer_handle timer;
    ring_block cadence;
    int phase = 0; // the bell sounds in 1 and 3
};

void create_ring_generator(fxs_channel& channel);

// Switching it on again restarts the cadence.
void ring_gen(fxs_channel& channel, bool on);

} // namespace atactl
