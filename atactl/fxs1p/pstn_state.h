// The states of a port that is on the PSTN line, is being rung by it, or is on its way back.
// Those that are not constant are changed by the brand's overlay.
#pragma once

#include "core/fxs_channel.h"

namespace atactl {

extern const channel_state pstn_idle_state; // of a port whose default line is PSTN
extern channel_state pstn_dial_state;
extern channel_state pstn_i_calling_state; // in a call that it has answered
extern const channel_state pstn_dial_voip_incoming_call_state;
extern const channel_state pstn_emergency_call_state; // the first keys will choose the line
extern const channel_state pstn_err_state;

extern const channel_state pstn_incoming_call_state;
extern const channel_state pstn_voip_incoming_call_state;

// The relay is settling.
extern const channel_state fxs1p_switching_to_voip_state;
extern const channel_state fxs1p_switching_to_voip_in_emergency_call_state;

// A caller ID from the line is passed on: a first ring, a pause, the message.
extern const channel_state fxs1p_gen_ring_bf_cid_state;
extern const channel_state fxs1p_preparing_gen_cid_state;
extern const channel_state fxs1p_pstn_generating_cid_state;

// The keypad commands that differ from the other edition's.
channel_rows fxs1p_keypad_commands();

// The rows, and those that every state of a telephone on the line has.
channel_rows on_pstn_line(channel_rows rows);

// The same, and those for the user agent's messages and the phonebook while it is dialling.
channel_rows pstn_dialing_rows(channel_rows rows);

} // namespace atactl
