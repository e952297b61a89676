// The handlers of the VoIP states that the editions share, in the order of a call.
#pragma once

#include "core/fxs_channel.h"

namespace atactl {

// What every edition does on its way to an idle state.
void enter_idle(fxs_channel& channel, const channel_state& idle);

// The handset is lifted: stops the ringing, feeds the line and lights the LED.
void take_off_hook(fxs_channel& channel);

// Tells the user agent. False when VoIP cannot be used: the port is then in its error state.
bool hook_up(fxs_channel& channel);

// Logs the key and silences the port. True when a star command has taken the key.
bool key_completes_command(fxs_channel& channel, char key);

// Dialling
int hook_up_to_dial(fxs_channel& channel);
int dtmf_key_press(fxs_channel& channel, const event_argument& pressed);
int star_key_press(fxs_channel& channel);
int pound_key_press(fxs_channel& channel);
int fxs_dialout(fxs_channel& channel);
int handle_dl_tone(fxs_channel& channel);
int handle_wt_tone(fxs_channel& channel);
int handle_dial_info_voip_dial(fxs_channel& channel);
int handle_hook_err(fxs_channel& channel);

// Being called
int voip_incoming_call(fxs_channel& channel);
int handle_ci_info(fxs_channel& channel, const event_argument& line);
int handle_scri_info(fxs_channel& channel, const event_argument& line);
int handle_idle_info(fxs_channel& channel);
int handle_ss_info(fxs_channel& channel);
int channel_gen_ring(fxs_channel& channel);
int hook_up_voip_incoming_call(fxs_channel& channel);

// In a call
int key_press_in_call(fxs_channel& channel, const event_argument& pressed);
int dtmf_key_press_voip_calling(fxs_channel& channel, const event_argument& pressed);
int pound_key_press_voip_calling(fxs_channel& channel);
int dial_in_call(fxs_channel& channel);
int return_to_call(fxs_channel& channel);
int voip_indicator_gen(fxs_channel& channel);
int handle_scri_info_voip_calling(fxs_channel& channel, const event_argument& line);
int handle_ss_info_voip_calling(fxs_channel& channel);
int handle_music_info(fxs_channel& channel);
int handle_call_hold(fxs_channel& channel);
int handle_call_transfer(fxs_channel& channel);
int hook_down_voip_calling(fxs_channel& channel);

// Back within the flash second, or picking up a call that was left waiting.
int hook_up_and_flash(fxs_channel& channel);

// The end of a call
int handle_idle_info_voip_calling(fxs_channel& channel);
int handle_bz_tone_voip_calling(fxs_channel& channel);
int stop_tone(fxs_channel& channel);
int channel_hook_down(fxs_channel& channel);

// The billing server's actions
int ring_on(fxs_channel& channel);
int ring_off(fxs_channel& channel);
int bill_indication(fxs_channel& channel);
int bill_drop_call_voip_calling(fxs_channel& channel);

} // namespace atactl
