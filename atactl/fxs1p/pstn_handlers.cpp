#include "fxs1p/pstn_handlers.h"

#include "base/settings.h"
#include "core/keypad_commands.h"
#include "core/link.h"
#include "core/registry.h"
#include "core/star_cmd.h"
#include "core/voip_handlers.h"
#include "core/voip_states.h"
#include "fxs1p/emergency.h"
#include "fxs1p/pstn_key.h"
#include "fxs1p/pstn_port.h"
#include "fxs1p/pstn_ring.h"
#include "fxs1p/pstn_state.h"
#include "hw/prompts.h"
#include "platform/debug_log.h"

namespace atactl {
namespace {

constexpr milliseconds relay_time = 100ms;
constexpr milliseconds hook_return_time = 2s; // ample for the DSP to feel a lifted handset again
constexpr size_t short_star_code = 3;

int move_keys_to_voip(fxs_channel& channel) {
    relay_to_voip(channel);
    vpdsp_loopstat_set(channel.audio, loop_state::active);
    return enter_state(channel, fxs1p_switching_to_voip_in_emergency_call_state, 80ms,
                       input_is::kept);
}

void leave_pstn_line(fxs_channel& channel) {
    disable_ring_detect();
    unix_write(channel, "hu");
    led_event(channel.line_led.get(), "HookDown");
    destroy_indicate(channel.indication);
    relay_to_voip(channel);
}

void indicate_voip_call(fxs_channel& channel) {
    destroy_indicate(channel.indication);
    channel.indication = create_voip_indicate(channel.audio, get_fxo() != nullptr);
}

void log_answer(const fxs_channel& channel) {
    ATA_LOG("channel%d :hook up event received in pstn call state!", channel.line_id);
}

// The DSP has seen the handset lifted, so the telephone has yet to be put on the line.
bool lift_onto_pstn_line(fxs_channel& channel) {
    unix_write(channel, "hd");
    take_off_hook(channel);
    return seize_pstn_line(channel);
}

// The telephone was on the line already, and has answered by itself.
int note_answer(fxs_channel& channel, const channel_state& state) {
    log_answer(channel);
    take_off_hook(channel);
    get_control_of_pstn_key(channel);
    return take_over_pstn_line(channel, state);
}

int remember_waiting_voip_call(fxs_channel& channel) {
    ata_emit_event(channel, "IPPINFO_RG");
    return 0;
}

void keep_caller(fxs_channel& channel, const event_argument& received) {
    channel.cid.caller = *received.caller;
    init_cid_generator(channel.cid);
}

} // namespace

bool seize_pstn_line(fxs_channel& channel) {
    const pstn_switch result = switch_to_pstn(channel);
    if (result == pstn_switch::done)
        return true;
    return_to_voip(channel);
    gen_tone(channel.audio,
             result == pstn_switch::no_line ? tone::no_pstn_line : tone::pstn_line_in_use);
    enter_state(channel, pstn_err_state);
    return false;
}

int take_over_pstn_line(fxs_channel& channel, const channel_state& state) {
    destroy_indicate(channel.indication);
    enter_state(channel, state);
    emit_event_to_all_channels(channel.line_id, "PSTNReleaseCall");
    return 0;
}

int key_press_in_error(fxs_channel& channel, char key, tone error) {
    if (!key_completes_command(channel, key) && channel.star.buffer.size() >= short_star_code)
        gen_tone(channel.audio, error);
    return 0;
}

int watch_for_voip_digits(fxs_channel& channel, char key) {
    const int port = channel.line_id + 1;
    if (!channel.registered || get_syscfg("S_L%d_DFC", port).value_or("VOIP") == "VOIP")
        return 0;
    append_key(channel.input, key);
    return get_syscfg("L%d_VOIP_DIGITS", port) == channel.input ? move_keys_to_voip(channel) : 0;
}

bool pstn_key_completes_command(fxs_channel& channel, char key) {
    ATA_LOG("channel%d:%c", channel.line_id, key);
    return star_cmd_key_press(channel, key);
}

int stay(fxs_channel&) {
    return 0;
}

int hook_up_pstn_idle(fxs_channel& channel) {
    ATA_LOG("channel%d :hook up event received in pstn idle state!", channel.line_id);
    return lift_onto_pstn_line(channel) ? take_over_pstn_line(channel, pstn_dial_state) : -1;
}

int pstn_key_press(fxs_channel& channel, const event_argument& pressed) {
    pstn_key_completes_command(channel, pressed.key());
    return 0;
}

int pstn_key_press_in_pstn_dial_state(fxs_channel& channel, const event_argument& pressed) {
    const char key = pressed.key();
    return pstn_key_completes_command(channel, key) ? 0 : watch_for_voip_digits(channel, key);
}

// The keys are kept apart from the state's input, which the user agent's "idle" and "bz" clear.
// A registration that is lost just now must not cost an emergency number its first digits.
int pstn_key_press_emergency_call(fxs_channel& channel, const event_argument& pressed) {
    ATA_LOG("press %c", pressed.key());
    pstn_port& port = port_of(channel);
    if (star_cmd_key_press(channel, pressed.key())) {
        port.undecided_keys.clear();
        return 0;
    }
    append_key(port.undecided_keys, pressed.key());
    channel.input = port.undecided_keys;
    if (dials_pstn_digits(channel.input, port.pstn_digits))
        return enter_state(channel, pstn_dial_state);
    const bool by_numbers = emergency_call_enable();
    switch (by_numbers ? by_emergency_numbers(channel.input, emergency_numbers())
                       : by_pstn_digits(channel.input, port.pstn_digits)) {
    case line_choice::pstn:
        return enter_state(channel, pstn_dial_state);
    case line_choice::voip:
        channel.star.survives_hook_change = !by_numbers;
        return move_keys_to_voip(channel);
    default:
        return 0;
    }
}

int pstn_key_press_in_pstn_err_state(fxs_channel& channel, const event_argument& pressed) {
    return key_press_in_error(channel, pressed.key(), tone::no_pstn_line);
}

// The exchange has heard the star code, so the line is broken for a fresh dial tone.
int switch_to_pstn_in_emergency_call_state(fxs_channel& channel) {
    drive_relay(channel, side::voip);
    pause_for(500ms);
    drive_relay(channel, side::pstn);
    return enter_state(channel, pstn_dial_state);
}

int fxs1p_hook_down_pstn_dial(fxs_channel& channel) {
    ATA_LOG("PSTN HOOK DOWN");
    leave_pstn_line(channel);
    return load_idle_state(channel);
}

// A handset that went down on the line, unseen, looks like a dead line. The timeout finds that out.
int fxs1p_pstn_disconnect(fxs_channel& channel) {
    leave_pstn_line(channel);
    gen_tone(channel.audio, tone::no_pstn_line);
    return enter_state(channel, pstn_err_state, hook_return_time);
}

int hang_up_if_on_hook(fxs_channel& channel) {
    return channel.off_hook ? 0 : channel_hook_down(channel);
}

int pstn_handle_phonebook_dial(fxs_channel& channel) {
    relay_to_voip(channel);
    return handle_phonebook_dial(channel);
}

int switch_to_voip_in_pstn_dial_state(fxs_channel& channel) {
    unix_write(channel, "hu");
    relay_to_voip(channel);
    if (channel.registered)
        return enter_state(channel, fxs1p_switching_to_voip_state, relay_time);
    return enter_state(channel, voip_err_state, relay_time, input_is::cleared, "GenErrTone");
}

int switch_to_voip_in_pstn_err_state(fxs_channel& channel) {
    if (!channel.registered)
        return gen_err_tone_voip_err(channel);
    dsp_stop_music(channel.audio);
    unix_write(channel, "hu");
    pause_for(100ms);
    return start_voip_dialling(channel);
}

int start_voip_dialling(fxs_channel& channel) {
    unix_write(channel, "hd");
    return enter_state(channel, dial_state);
}

int continue_dialling_on_voip(fxs_channel& channel) {
    return enter_state(channel, dial_state, channel.autodial_time, input_is::kept);
}

int gen_err_tone_voip_err(fxs_channel& channel) {
    gen_tone(channel.audio, tone::no_voip);
    return enter_state(channel, voip_err_state);
}

int voip_incoming_call_in_pstn_dial_state(fxs_channel& channel) {
    indicate_voip_call(channel);
    return enter_state(channel, pstn_dial_voip_incoming_call_state);
}

int fxs1p_handle_scri_info_pstn_dial(fxs_channel& channel, const event_argument& line) {
    return line.text.empty() ? handle_idle_info_pstn_dial(channel)
                             : voip_incoming_call_in_pstn_dial_state(channel);
}

int handle_idle_info_pstn_dial(fxs_channel& channel) {
    destroy_indicate(channel.indication);
    return enter_state(channel, pstn_dial_state);
}

int switch_to_voip_in_pstn_dial_voip_incoming_call_state(fxs_channel& channel) {
    unix_write(channel, "hd");
    relay_to_voip(channel);
    return_to_call(channel);
    unix_write(channel, "hf");
    return 0;
}

int pstn_incoming_call(fxs_channel& channel) {
    if (fxs1p_find_channel_in_pstn(channel))
        return -1;
    handle_pstn_incoming_call(channel);
    return enter_state(channel, pstn_incoming_call_state);
}

int pstn_ring_start(fxs_channel& channel) {
    if (rings_for_pstn_line(channel))
        set_ringing(channel, true);
    return 0;
}

int pstn_ring_pause(fxs_channel& channel) {
    if (rings_for_pstn_line(channel))
        gen_ring(channel.audio, ring::pause);
    return 0;
}

int hook_up_pstn_incoming_call(fxs_channel& channel) {
    log_answer(channel);
    stop_ring_and_cid(channel.cid);
    return lift_onto_pstn_line(channel) ? take_over_pstn_line(channel, pstn_i_calling_state) : -1;
}

int pstn_hook_up(fxs_channel& channel) {
    return note_answer(channel, pstn_i_calling_state);
}

// The generator may be running with either kind of detector: for a caller ID, or from a VoIP call.
int pstn_release_call_in_pstn_state(fxs_channel& channel) {
    unix_write(channel, "hu");
    set_ringing(channel, false);
    if (rings_for_pstn_line(channel))
        vpdsp_loopstat_set(channel.audio, loop_state::standby);
    else
        relay_to_voip(channel);
    return load_idle_state(channel);
}

int fxs1p_cid_received_no_ring_detected(fxs_channel& channel, const event_argument& received) {
    if (fxs1p_find_channel_in_pstn(channel))
        return -1;
    handle_pstn_incoming_call(channel);
    keep_caller(channel, received);
    set_ringing(channel, true);
    return enter_state(channel, fxs1p_gen_ring_bf_cid_state, 800ms);
}

// A telephone that the line rings by itself also hears the caller ID by itself.
int gen_pstn_cid(fxs_channel& channel, const event_argument& received) {
    if (!rings_for_pstn_line(channel))
        return 0;
    keep_caller(channel, received);
    set_ringing(channel, false);
    return enter_state(channel, fxs1p_preparing_gen_cid_state, 200ms);
}

int end_ring_before_cid(fxs_channel& channel) {
    set_ringing(channel, false);
    vpdsp_loopstat_set(channel.audio, loop_state::standby);
    return enter_state(channel, fxs1p_preparing_gen_cid_state, 600ms);
}

int pass_cid_on(fxs_channel& channel) {
    set_ringing(channel, false);
    start_gen_cid2(channel.cid);
    start_pstn_ring_timer();
    return enter_state(channel, fxs1p_pstn_generating_cid_state, 1s);
}

int voip_incoming_call_in_pstn_incoming_call_state(fxs_channel& channel) {
    return enter_state(channel, pstn_voip_incoming_call_state);
}

int handle_scri_info_in_pstn_incoming_call_state(fxs_channel& channel, const event_argument& line) {
    if (!line.text.empty()) {
        indicate_voip_call(channel);
        return enter_state(channel, pstn_voip_incoming_call_state);
    }
    destroy_indicate(channel.indication);
    ATA_CHECK_POINT();
    return ring_for_pstn_call_only(channel);
}

int hook_up_pstn_voip_incoming_call(fxs_channel& channel) {
    log_answer(channel);
    if (!lift_onto_pstn_line(channel))
        return -1;
    take_over_pstn_line(channel, pstn_dial_state);
    return remember_waiting_voip_call(channel);
}

int pstn_hook_up_pstn_voip_incoming_call(fxs_channel& channel) {
    note_answer(channel, pstn_dial_state);
    return remember_waiting_voip_call(channel);
}

int pstn_release_call_pstn_voip_incoming_call(fxs_channel& channel) {
    if (!rings_for_pstn_line(channel))
        relay_to_voip(channel);
    pause_for(relay_time);
    set_ringing(channel, true);
    return enter_state(channel, voip_pending_call_state);
}

// The VoIP caller has given up, and the PSTN call goes on ringing.
int voip_release_call_pstn_voip_incoming_call(fxs_channel& channel) {
    return ring_for_pstn_call_only(channel);
}

int ring_for_pstn_call_only(fxs_channel& channel) {
    return enter_state(channel, pstn_incoming_call_state);
}

} // namespace atactl
