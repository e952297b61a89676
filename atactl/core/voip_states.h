// The states of a port that works towards the user agent, with the rows that every edition has.
// An edition merges its own rows into them at start-up.
#pragma once

#include "core/fxs_channel.h"

namespace atactl {

extern channel_state idle_state;
extern channel_state dial_state;
extern channel_state voip_calling_state;
extern channel_state voip_dial_in_calling_state; // a second number is keyed during a call
extern channel_state voip_flash_voip_calling_state;
extern channel_state voip_incoming_call_state;
extern channel_state voip_pending_call_state; // a call was left waiting when the handset went down
extern channel_state voip_err_state;
extern channel_state voip_call_end_state;

// The rows, behind three that send every kind of key to the one handler.
channel_rows with_keys(int (*handler)(fxs_channel&, const event_argument&), channel_rows rows = {});

} // namespace atactl
