#include "core/voip_handlers.h"

#include "base/local_time.h"
#include "base/settings.h"
#include "core/dial_out.h"
#include "core/link.h"
#include "core/link_codec.h"
#include "core/star_cmd.h"
#include "core/voip_states.h"
#include "hw/prompts.h"
#include "platform/debug_log.h"
#include "services/line_info.h"

namespace atactl {
namespace {

constexpr milliseconds forgotten_handset_time = 120s;
constexpr milliseconds flash_time = 1s;
constexpr milliseconds pending_ring_delay = 500ms;

int change_tone(fxs_channel& channel, tone id) {
    gen_tone(channel.audio, tone::none);
    gen_tone(channel.audio, id);
    return 0;
}

bool refuse_hook_up(fxs_channel& channel, tone reason) {
    gen_tone(channel.audio, reason);
    enter_state(channel, voip_err_state);
    return false;
}

void tell_screen(fxs_channel& channel, std::string_view event) {
    if (channel.lcd)
        ata_emit_event(*channel.lcd, event);
}

int await_next_key(fxs_channel& channel) {
    return enter_state(channel, *channel.state, channel.autodial_time, input_is::kept);
}

int start_calling(fxs_channel& channel) {
    show_on_screen(channel, "Connecting...");
    return enter_state(channel, voip_calling_state);
}

void collect_key(fxs_channel& channel, char key) {
    append_key(channel.input, key);
    show_on_screen(channel, channel.input);
}

// True when '#' ends the number, and is no digit of it.
bool pound_ends_number(fxs_channel& channel) {
    ATA_LOG("channel%d : #", channel.line_id);
    silence(channel);
    append_key(channel.input, '#');
    return !pound_key_as_digit();
}

// Billing counts one call at a time.
bool second_call_allowed(const fxs_channel& channel) {
    return !channel.call_waiting_off && !channel.billing;
}

int end_call(fxs_channel& channel, milliseconds timeout) {
    gen_tone(channel.audio, tone::none);
    gen_tone_2(channel.audio, tone::busy);
    bill_set_call_state(channel.billing.get(), "IDLE");
    return enter_state(channel, voip_call_end_state, timeout);
}

// Sends the caller that the channel keeps.
void gen_cid(fxs_channel& channel) {
    generate_cid(channel.cid, channel.cid.caller);
}

int release_call(fxs_channel& channel, milliseconds timeout) {
    destroy_indicate(channel.indication);
    dsp_stop_music(channel.audio);
    return end_call(channel, timeout);
}

} // namespace

void enter_idle(fxs_channel& channel, const channel_state& idle) {
    channel.dialling = {};
    vpdsp_loopstat_set(channel.audio, loop_state::standby);
    enter_state(channel, idle);
    channel.dialled_number.clear();
    bill_set_call_state(channel.billing.get(), "IDLE");
    set_2100hz_detector(channel.audio, false);
}

void take_off_hook(fxs_channel& channel) {
    set_ringing(channel, false);
    vpdsp_loopstat_set(channel.audio, loop_state::active);
    led_event(channel.line_led.get(), "HookUp");
}

bool hook_up(fxs_channel& channel) {
    ATA_LOG("channel%d :hook up event received!", channel.line_id);
    set_autodial_time(channel);
    channel.dialling = {};
    take_off_hook(channel);
    tell_screen(channel, "HookUp");
    stop_ring_and_cid(channel.cid);

    if (!bill_dial_enable(channel.billing.get()))
        return refuse_hook_up(channel, tone::billing_refused);
    if (!channel.registered && !(channel.traits.calls_without_server && is_sip_p2p()))
        return refuse_hook_up(channel, tone::no_voip);
    unix_write(channel, "hd");
    set_2100hz_detector(channel.audio, true);
    return true;
}

bool key_completes_command(fxs_channel& channel, char key) {
    ATA_LOG("channel%d:%c", channel.line_id, key);
    silence(channel);
    return star_cmd_key_press(channel, key);
}

int hook_up_to_dial(fxs_channel& channel) {
    if (!hook_up(channel))
        return -1;
    const auto hot_line = hot_line_enable(channel.line_id);
    if (!hot_line)
        return enter_state(channel, dial_state);
    unix_write(channel, *hot_line);
    return start_calling(channel);
}

int dtmf_key_press(fxs_channel& channel, const event_argument& pressed) {
    if (key_completes_command(channel, pressed.key()))
        return 0;
    collect_key(channel, pressed.key());
    bill_poll(channel.billing.get());
    return number_is_complete(channel) ? fxs_dialout(channel) : await_next_key(channel);
}

int star_key_press(fxs_channel& channel) {
    if (key_completes_command(channel, '*'))
        return 0;
    collect_key(channel, '*');
    return await_next_key(channel);
}

int pound_key_press(fxs_channel& channel) {
    if (pound_ends_number(channel))
        return fxs_dialout(channel);
    show_on_screen(channel, channel.input);
    return await_next_key(channel);
}

int fxs_dialout(fxs_channel& channel) {
    ATA_LOG("dial out: %s", channel.input.c_str());
    if (fxs_dial_out(channel, channel.input))
        return start_calling(channel);
    return enter_state(channel, voip_call_end_state);
}

int handle_dl_tone(fxs_channel& channel) {
    change_tone(channel, tone::dial);
    return enter_state(channel, *channel.state, forgotten_handset_time, input_is::cleared,
                       "OnHookErr");
}

int handle_wt_tone(fxs_channel& channel) {
    return change_tone(channel, tone::ring_back);
}

// The user agent starts a new number, so nothing of the keys before it counts.
int handle_dial_info_voip_dial(fxs_channel& channel) {
    channel.dialled_number.clear();
    channel.dialling = {};
    return enter_state(channel, dial_state);
}

// The user agent's line is released, so that a handset left off hook does not keep it busy.
int handle_hook_err(fxs_channel& channel) {
    dsp_stop_music(channel.audio);
    gen_tone(channel.audio, tone::none);
    unix_write(channel, "hu");
    return 0;
}

int voip_incoming_call(fxs_channel& channel) {
    set_ringing(channel, true);
    return enter_state(channel, voip_incoming_call_state);
}

int handle_ci_info(fxs_channel& channel, const event_argument& line) {
    cid_info& caller = channel.cid.caller;
    caller = parse_cid(line.text.substr(line.text.empty() ? 0 : 1));
    caller.date = gettime(0);
    ATA_LOG("Generating CID num=%s name=%s time=%s", caller.number.c_str(), caller.name.c_str(),
            caller.date.c_str());
    report_line_info(channel.line_id, "VoIP", caller);
    gen_cid(channel);
    return 0;
}

int handle_scri_info(fxs_channel& channel, const event_argument& line) {
    if (!line.text.empty())
        return enter_state(channel, voip_pending_call_state, pending_ring_delay);
    cancel_cid(channel.cid);
    set_ringing(channel, false);
    vpdsp_loopstat_set(channel.audio, loop_state::standby);
    return load_idle_state(channel);
}

int handle_idle_info(fxs_channel& channel) {
    stop_ring_and_cid(channel.cid);
    vpdsp_loopstat_set(channel.audio, loop_state::standby);
    channel.connected = false;
    return load_idle_state(channel);
}

int handle_ss_info(fxs_channel& channel) {
    silence(channel);
    stop_ring_and_cid(channel.cid);
    return 0;
}

int channel_gen_ring(fxs_channel& channel) {
    set_ringing(channel, true);
    return 0;
}

int hook_up_voip_incoming_call(fxs_channel& channel) {
    return hook_up(channel) ? return_to_call(channel) : -1;
}

int key_press_in_call(fxs_channel& channel, const event_argument& pressed) {
    gen_tone(channel.audio, tone::none);
    if (star_cmd_key_press(channel, pressed.key()))
        return 0;
    if (channel.out_of_band_dtmf || !inband_dtmf())
        unix_write(channel, pressed.text);
    return 0;
}

int dtmf_key_press_voip_calling(fxs_channel& channel, const event_argument& pressed) {
    if (key_completes_command(channel, pressed.key()))
        return 0;
    append_key(channel.input, pressed.key());
    return await_next_key(channel);
}

// Unlike a digit, the '#' that ends the number leaves the tone and the music as they are.
int pound_key_press_voip_calling(fxs_channel& channel) {
    append_key(channel.input, '#');
    if (pound_key_as_digit())
        return await_next_key(channel);
    fxs_dial_out(channel, channel.input);
    return start_calling(channel);
}

int dial_in_call(fxs_channel& channel) {
    channel.dialled_number.clear();
    return enter_state(channel, voip_dial_in_calling_state);
}

int return_to_call(fxs_channel& channel) {
    return enter_state(channel, voip_calling_state);
}

int voip_indicator_gen(fxs_channel& channel) {
    destroy_indicate(channel.indication);
    channel.indication = create_sas_indicate(channel.audio);
    return 0;
}

int handle_scri_info_voip_calling(fxs_channel& channel, const event_argument& line) {
    if (!line.text.empty())
        return voip_indicator_gen(channel);
    destroy_indicate(channel.indication);
    return 0;
}

int handle_ss_info_voip_calling(fxs_channel& channel) {
    silence(channel);
    return 0;
}

int handle_music_info(fxs_channel& channel) {
    constexpr const char* music = "/usr/au/music";
    silence(channel);
    auto recording = load_file(music);
    if (!recording) {
        ATA_LOG("load file %s failed!", music);
        return -1;
    }
    dsp_play_music(channel.audio, std::move(*recording), true);
    return 0;
}

int handle_call_hold(fxs_channel& channel) {
    if (second_call_allowed(channel))
        unix_write(channel, ":hold");
    return 0;
}

int handle_call_transfer(fxs_channel& channel) {
    if (second_call_allowed(channel))
        unix_write(channel, ":transfer");
    return 0;
}

int hook_down_voip_calling(fxs_channel& channel) {
    if (on_headset(channel))
        return 0;
    if (channel.h323 || !second_call_allowed(channel))
        return channel_hook_down(channel);
    return enter_state(channel, voip_flash_voip_calling_state, flash_time);
}

int hook_up_and_flash(fxs_channel& channel) {
    cancel_cid(channel.cid);
    take_off_hook(channel);
    unix_write(channel, "hd");
    pause_for(10ms);
    unix_write(channel, "hf");
    return return_to_call(channel);
}

int handle_idle_info_voip_calling(fxs_channel& channel) {
    return release_call(channel, channel.traits.call_end_time);
}

int handle_bz_tone_voip_calling(fxs_channel& channel) {
    show_on_screen(channel, "Call end");
    return end_call(channel, channel.traits.call_end_time);
}

int stop_tone(fxs_channel& channel) {
    gen_tone(channel.audio, tone::none);
    return 0;
}

int channel_hook_down(fxs_channel& channel) {
    if (on_headset(channel))
        return 0;
    ATA_LOG("channel%d: Really hookflash down", channel.line_id);
    unix_write(channel, "hu");
    led_event(channel.line_led.get(), "HookDown");
    tell_screen(channel, "HookDown");
    dsp_stop_music(channel.audio);
    gen_tone(channel.audio, tone::none);
    destroy_indicate(channel.indication);
    vpdsp_loopstat_set(channel.audio, loop_state::standby);
    channel.connected = false;
    return load_idle_state(channel);
}

int ring_on(fxs_channel& channel) {
    gen_ring(channel.audio, ring::on);
    return 0;
}

int ring_off(fxs_channel& channel) {
    gen_ring(channel.audio, ring::off);
    return 0;
}

int bill_indication(fxs_channel& channel) {
    return change_tone(channel, tone::billing_indication);
}

int bill_drop_call_voip_calling(fxs_channel& channel) {
    unix_write(channel, "hu");
    return release_call(channel, channel.traits.dropped_call_time);
}

} // namespace atactl
