// The start-up of sipua, and its one loop.
#pragma once

#include "model/phone.h"

namespace sipua {

// Waits until the SIP server can be reached. Finding no relay, or no line, ends the process.
bool app_init(app& root, const app_config& config);

// One pass of the main loop, which sleeps until there is work, but no longer than `limit`.
void app_run_once(app& root, milliseconds limit = milliseconds::max());

[[noreturn]] void app_run(app& root);

} // namespace sipua
