// The handlers of the PSTN states. Whenever a port is on the line or rung by it, the user agent has
// been told "hd", so that a VoIP call arrives as a waiting one.
#pragma once

#include "core/fxs_channel.h"

namespace atactl {

// False when the line is dead or in use: the port is then in its error state, with the tone for it.
bool seize_pstn_line(fxs_channel& channel);

// Enters the state. Taking the line answers any call on it, so all ringing and indications end.
int take_over_pstn_line(fxs_channel& channel, const channel_state& state);

// A key in an error state. The tone returns once the keys are too many for a short star code.
int key_press_in_error(fxs_channel& channel, char key, tone error);

// Collects the key, and moves to VoIP when the keys are the port's L%d_VOIP_DIGITS.
int watch_for_voip_digits(fxs_channel& channel, char key);

// Logs the key. True when a star command has taken it.
bool pstn_key_completes_command(fxs_channel& channel, char key);

// For a state that waits for "HookDown", which a handset that is already down will never send.
int hang_up_if_on_hook(fxs_channel& channel);

int stay(fxs_channel& channel);

// Calling
int hook_up_pstn_idle(fxs_channel& channel);
int pstn_key_press(fxs_channel& channel, const event_argument& pressed);
int pstn_key_press_in_pstn_dial_state(fxs_channel& channel, const event_argument& pressed);
int pstn_key_press_emergency_call(fxs_channel& channel, const event_argument& pressed);
int pstn_key_press_in_pstn_err_state(fxs_channel& channel, const event_argument& pressed);
int switch_to_pstn_in_emergency_call_state(fxs_channel& channel);
int fxs1p_hook_down_pstn_dial(fxs_channel& channel);
int fxs1p_pstn_disconnect(fxs_channel& channel);

// Back to VoIP
int pstn_handle_phonebook_dial(fxs_channel& channel);
int switch_to_voip_in_pstn_dial_state(fxs_channel& channel);
int switch_to_voip_in_pstn_err_state(fxs_channel& channel);
int start_voip_dialling(fxs_channel& channel);
int continue_dialling_on_voip(fxs_channel& channel);
int gen_err_tone_voip_err(fxs_channel& channel);

// A VoIP call during a PSTN call
int voip_incoming_call_in_pstn_dial_state(fxs_channel& channel);
int fxs1p_handle_scri_info_pstn_dial(fxs_channel& channel, const event_argument& line);
int handle_idle_info_pstn_dial(fxs_channel& channel);
int switch_to_voip_in_pstn_dial_voip_incoming_call_state(fxs_channel& channel);

// Being called
int pstn_incoming_call(fxs_channel& channel);
int pstn_ring_start(fxs_channel& channel);
int pstn_ring_pause(fxs_channel& channel);
int hook_up_pstn_incoming_call(fxs_channel& channel);
int pstn_hook_up(fxs_channel& channel);
int pstn_release_call_in_pstn_state(fxs_channel& channel);

// Caller ID
int fxs1p_cid_received_no_ring_detected(fxs_channel& channel, const event_argument& received);
int gen_pstn_cid(fxs_channel& channel, const event_argument& received);
int end_ring_before_cid(fxs_channel& channel);
int pass_cid_on(fxs_channel& channel);

// Both lines ring
int voip_incoming_call_in_pstn_incoming_call_state(fxs_channel& channel);
int handle_scri_info_in_pstn_incoming_call_state(fxs_channel& channel, const event_argument& line);
int hook_up_pstn_voip_incoming_call(fxs_channel& channel);
int pstn_hook_up_pstn_voip_incoming_call(fxs_channel& channel);
int pstn_release_call_pstn_voip_incoming_call(fxs_channel& channel);
int voip_release_call_pstn_voip_incoming_call(fxs_channel& channel);
int ring_for_pstn_call_only(fxs_channel& channel);

} // namespace atactl
