#include "fxs1p/voip_state.h"

#include "base/settings.h"
#include "core/keypad_commands.h"
#include "core/keypad_settings.h"
#include "core/link.h"
#include "core/voip_handlers.h"
#include "core/voip_states.h"
#include "fxs1p/headset.h"
#include "fxs1p/pstn_handlers.h"
#include "fxs1p/pstn_key.h"
#include "fxs1p/pstn_port.h"
#include "fxs1p/pstn_ring.h"
#include "fxs1p/pstn_state.h"
#include "fxs1p/read_outs.h"
#include "platform/debug_log.h"

namespace atactl {

extern const channel_state voip_pstn_incoming_call_state;

namespace {

// Long enough for the last key of the star code to be over before the exchange listens.
constexpr milliseconds switch_delay = 500ms;

bool pstn_default_when_voip_fail(bool registered) {
    return !registered && setting_on("PSTN_DF_W_VOIP_F");
}

// The user agent is told "hd" too, so that its line is busy while the port is on the other. The DSP
// is made ready at once, because a star code can bring the telephone back to it.
int hook_up_idle_state(fxs_channel& channel) {
    pstn_port& port = port_of(channel);
    if (emergency_calling_on() || !port.pstn_digits.empty()) {
        led_event(channel.line_led.get(), "HookUp");
        if (switch_to_pstn(channel) == pstn_switch::done) {
            unix_write(channel, "hd");
            vpdsp_loopstat_set(channel.audio, loop_state::active);
            port.undecided_keys.clear();
            return take_over_pstn_line(channel, pstn_emergency_call_state);
        }
    }
    if (pstn_default_when_voip_fail(channel.registered))
        return hook_up_pstn_idle(channel);
    return hook_up_to_dial(channel);
}

int hook_down_idle_state(fxs_channel& channel) {
    led_event(channel.line_led.get(), "HookDown");
    return 0;
}

// The key is used up whether or not there is a line.
int move_to_pstn(fxs_channel& channel, bool hold_voip_line) {
    if (!seize_pstn_line(channel))
        return 0;
    if (hold_voip_line)
        unix_write(channel, "hd");
    return take_over_pstn_line(channel, pstn_dial_state);
}

int switch_to_pstn_in_dial_state(fxs_channel& channel) {
    const std::string microseconds = setting_text("SWITCH_TO_PSTN_DL");
    pause_for(microseconds.empty() ? switch_delay : milliseconds(to_int(microseconds) / 1000));
    return move_to_pstn(channel, false);
}

int switch_to_pstn_in_voip_calling_state(fxs_channel& channel) {
    pause_for(switch_delay);
    unix_write(channel, "hu");
    return move_to_pstn(channel, true);
}

int switch_to_pstn_in_voip_err_state(fxs_channel& channel) {
    pause_for(switch_delay);
    return move_to_pstn(channel, false);
}

int switch_to_voip_in_dial_state(fxs_channel& channel) {
    unix_write(channel, "hu");
    enter_state(channel, dial_state);
    unix_write(channel, "hd");
    return 0;
}

} // namespace

int pstn_indicator_gen(fxs_channel& channel) {
    if (!channel.indication)
        channel.indication = create_pstn_indicate(channel.audio);
    return 0;
}

// Only the PSTN call is over: a VoIP call that waits is still announced.
int pstn_release_call_in_voip_state(fxs_channel& channel) {
    if (channel.indication && channel.indication->kind == indication_of::pstn_call)
        destroy_indicate(channel.indication);
    return 0;
}

int key_press_voip_calling(fxs_channel& channel, const event_argument& pressed) {
    ATA_LOG("key press: %c", pressed.key());
    return key_press_in_call(channel, pressed);
}

int handle_dial_info(fxs_channel& channel) {
    channel.dialled_number.clear();
    return channel.billing ? 0 : dial_in_call(channel);
}

namespace {

int pstn_incoming_call_in_voip_incoming_call_state(fxs_channel& channel) {
    return enter_state(channel, voip_pstn_incoming_call_state);
}

int hook_up_voip_pstn_incoming_call(fxs_channel& channel) {
    if (hook_up_voip_incoming_call(channel) != 0)
        return -1;
    ata_emit_event(channel, "PSTNIncomingCall");
    return 0;
}

int pstn_release_call_voip_pstn_incoming_call(fxs_channel& channel) {
    return enter_state(channel, voip_incoming_call_state);
}

// Moving the relay stops the ring timer, and the PSTN caller may have rung for the last time.
int voip_release_call_voip_pstn_incoming_call(fxs_channel& channel) {
    handle_pstn_incoming_call(channel);
    if (!rings_for_pstn_line(channel))
        start_pstn_ring_timer();
    return enter_state(channel, pstn_incoming_call_state);
}

// The headset may have been unplugged during the call.
int handle_call_end(fxs_channel& channel) {
    return on_headset(channel) ? funckey_drop_call(channel) : hang_up_if_on_hook(channel);
}

int key_press_in_voip_err_state(fxs_channel& channel, const event_argument& pressed) {
    return key_press_in_error(channel, pressed.key(), tone::no_voip);
}

int dial_from_phonebook(fxs_channel& channel) {
    return call_phonebook_entry(channel) ? 0 : enter_state(channel, voip_err_state);
}

// Only a call answered on the headset has a timeout here.
// clang-format off
channel_rows ringing_rows(channel_rows rows) {
    rows.insert(rows.end(), {
        {"PSTNIncomingCall", pstn_incoming_call_in_voip_incoming_call_state},
        {"FuncKeyShortP",    answer_the_incoming_call},
        {"FuncKeyLongP",     answer_the_incoming_call},
        {"FuncKeyLLongP",    reject_the_incoming_call},
        {"OnTimedOut",       return_to_call},
    });
    return rows;
}

} // namespace

const channel_state voip_answering_incoming_call_state{"VOIP ANSWERING INCOMING CALL STATE",
                                                       ringing_rows({
    {"HookUp",       hook_up_voip_incoming_call},
    {"IPPINFO_IDLE", handle_idle_info},
    {"IPPINFO_SS",   handle_ss_info},
    {"IPPINFO_CI",   handle_ci_info},
})};

const channel_state voip_pstn_incoming_call_state{"VOIP PSTN INCOMING CALL STATE", {
    {"HookUp",          hook_up_voip_pstn_incoming_call},
    {"PSTNReleaseCall", pstn_release_call_voip_pstn_incoming_call},
    {"IPPINFO_IDLE",    voip_release_call_voip_pstn_incoming_call},
    {"IPPINFO_SS",      handle_ss_info},
    {"IPPINFO_SCRI",    voip_release_call_voip_pstn_incoming_call},
}};

void add_pstn_rows_to_voip_states() {
    const channel_rows read_out_keys{
        {"FuncKeyShortP", channel_get_nw_ip_addr},
        {"FuncKeyLongP",  channel_get_nw_ip_addr},
    };
    for (channel_state* state : {&idle_state, &dial_state, &voip_err_state})
        replace_state(*state, read_out_keys);
    for (channel_state* state : {&dial_state, &voip_err_state})
        replace_state(*state, fxs1p_keypad_commands());

    const channel_rows pstn_indication{
        {"PSTNIncomingCall", pstn_indicator_gen},
        {"PSTNReleaseCall",  pstn_release_call_in_voip_state},
    };
    for (channel_state* state : {&dial_state, &voip_calling_state, &voip_dial_in_calling_state})
        replace_state(*state, pstn_indication);

    replace_state(idle_state, {
        {"HookUp",           hook_up_idle_state},
        {"HookDown",         hook_down_idle_state},
        {"PSTNIncomingCall", pstn_incoming_call},
        {"CID_RCV",          fxs1p_cid_received_no_ring_detected},
    });
    replace_state(dial_state, {
        {"SCMD_SWToPSTN", switch_to_pstn_in_dial_state},
        {"SCMD_SWToVOIP", switch_to_voip_in_dial_state},
    });
    replace_state(voip_calling_state, with_keys(key_press_voip_calling, {
        {"IPPINFO_DIAL",  handle_dial_info},
        {"SCMD_SWToPSTN", switch_to_pstn_in_voip_calling_state},
        {"SCMD_PB_DIAL",  handle_phonebook_dial},
        {"FuncKeyShortP", headset_phone_switching},
        {"FuncKeyLongP",  headset_phone_switching},
        {"FuncKeyLLongP", funckey_drop_call},
    }));
    replace_state(voip_flash_voip_calling_state, {
        {"BillDropCall", channel_hook_down},
    });
    replace_state(voip_incoming_call_state, ringing_rows({}));
    replace_state(voip_err_state, with_keys(key_press_in_voip_err_state, {
        {"SCMD_SWToPSTN", switch_to_pstn_in_voip_err_state},
        {"GenErrTone",    gen_err_tone_voip_err},
        {"SCMD_PB_DIAL",  handle_phonebook_dial},
    }));
    replace_state(voip_call_end_state, {
        {"FuncKeyLongP",  funckey_drop_call},
        {"FuncKeyShortP", funckey_drop_call},
        {"OnTimedOut",    handle_call_end},
    });
    replace_state(pbook_dial_state, {
        {"PoundKeyPress", dial_from_phonebook},
        {"OnTimedOut",    start_collecting},
    });
}
// clang-format on

int handle_mute(fxs_channel& channel) {
    static std::array<bool, max_ports> muted{};
    bool& counter = muted[channel.line_id];
    counter = !counter;
    return counter;
}

} // namespace atactl
