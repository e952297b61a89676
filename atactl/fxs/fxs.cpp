#include "fxs/fxs.h"

#include "core/keypad_commands.h"
#include "core/registry.h"
#include "core/star_cmd.h"
#include "core/voip_handlers.h"
#include "core/voip_states.h"
#include "platform/debug_log.h"

namespace atactl {
namespace {

int key_press_in_fxs_voip_err_state(fxs_channel& channel, const event_argument& pressed) {
    return key_completes_command(channel, pressed.key()) ? 0 : enter_state(channel, voip_err_state);
}

int dial_from_phonebook(fxs_channel& channel) {
    if (call_phonebook_entry(channel))
        return 0;
    ATA_FAILED();
    return -1;
}

edition set_up_edition() {
    replace_state(voip_err_state, with_keys(key_press_in_fxs_voip_err_state));
    for (channel_state* state : {&dial_state, &voip_err_state})
        replace_state(*state, {{"SCMD_GET_MISSED_CALL", fxs_get_missed_call}});
    replace_state(pbook_dial_state, {{"PoundKeyPress", dial_from_phonebook}});

    static const star_codes codes = load_star_codes({
        .web_key = "STAR_CMD_EXEC_CMD_W",
        .dhcp_key = "STAR_CMD_SET_LAN_DHCP_MODE",
        .netmask_key = "STAR_CMD_SET_LAN_NETMASK",
        .own_rows = {},
    });
    return {
        .codes = codes,
        .load_idle_state = [](fxs_channel& channel) { enter_idle(channel, idle_state); },
        .ring = [](fxs_channel& channel,
                   bool on) { gen_ring(channel.audio, on ? ring::on : ring::off); },
        .return_to_voip = [](fxs_channel&) { return false; },
        .await_read_out = [](fxs_channel& channel) { enter_state(channel, dial_state); },
        .calls_without_server = false,
        .has_screen = true,
    };
}

} // namespace

fxs_channel* fxs_fxs_create(int id) {
    static const edition fxs_only = set_up_edition();
    fxs_channel* channel = fxs_create(id, fxs_only);
    if (!channel)
        return nullptr;
    load_idle_state(*channel);
    create_line_led(*channel);
    if (channel->message_led_cfg != 0)
        channel->message_led = create_led(channel->message_led_cfg, telport != 1, sync_all_leds);
    channel->lcd = create_screen(get_login_state_by_line);
    set_initial_loop_state(*channel);
    return channel;
}

} // namespace atactl
