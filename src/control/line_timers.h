// The timers of a line. Each raises one event. Those that wait belong to certain states and are
// cancelled when the line leaves these, so that none can fire into a later call.
#pragma once

#include "model/phone.h"

namespace sipua {

using line_timer = int (*)(line&);

// Replaces a like timer that is still waiting.
void arm(line& ln, line_timer timer, milliseconds delay);

// For an event that must follow the one being handled.
void defer(line& ln, line_timer timer);

void cancel_stale_timers(line& ln);

int line_hook_on_timer(line& ln);
int line_hook_off_timer(line& ln);
int line_hook_flash_timer(line& ln);
int line_connect_timer(line& ln);
int line_transfer_ex_timer(line& ln);
int mode4_lne_retrieve_timer(line& ln);
int mode4_lne_held_timer(line& ln);

int line_ct_waiting_timeout(line& ln);
int line_call_end_timeout_timer(line& ln);
int line_incoming_call_noresponse_timeout(line& ln);
int line_incoming_call_noanswer_forward(line& ln);
int lne_indication_tone_timer(line& ln);
int lne_caller_drop_call_timer(line& ln);

// Ends the current call with BYE.
int lne_bye(line& ln);

} // namespace sipua
