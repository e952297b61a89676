// The detectors that tell whether a telephone on the PSTN line is off hook. They are polled and
// debounced, and report "PSTNHookUp" and "PSTNHookDown".
#pragma once

#include "core/fxs_channel.h"

namespace atactl {

// One detector on the line that reports to all ports (HOOK_MODE "MULTI"), or one for each port.
enum class hook_detection { shared = 1, per_port = 2 };

constexpr int reads_off_hook = 0;
constexpr int reads_on_hook = 1;
constexpr int reading_failed = -1;

struct pstn_hook {
    timer_handle poll_timer;
    timer_handle debounce_timer;
    fxs_channel* channel = nullptr; // none for the shared detector
    uint8_t pin = 0;
    uint8_t level = 0;
    int last_state = reading_failed;
};

hook_detection configured_hook_mode();
std::shared_ptr<pstn_hook> pstn_hook_create(fxs_channel& channel, hook_detection mode);

// Without a detector, the reading fails.
int read_pstn_hook(const pstn_hook* detector);

} // namespace atactl
