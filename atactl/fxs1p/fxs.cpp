#include "fxs1p/fxs.h"

#include "core/link.h"
#include "core/registry.h"
#include "core/star_cmd.h"
#include "core/voip_handlers.h"
#include "core/voip_states.h"
#include "fxs1p/headset.h"
#include "fxs1p/pstn_port.h"
#include "fxs1p/pstn_ring.h"
#include "fxs1p/pstn_state.h"
#include "fxs1p/read_outs.h"
#include "fxs1p/solvane_state.h"
#include "fxs1p/voip_state.h"

namespace atactl {
namespace {

// Not every way here is a hang-up, and a line left off hook at the user agent gives no dial tone.
void enter_default_idle(fxs_channel& channel) {
    if (channel.agent_off_hook)
        unix_write(channel, "hu");
    destroy_indicate(channel.indication);
    enter_idle(channel, channel.pstn_by_default ? pstn_idle_state : idle_state);
    use_handset(channel);
}

edition set_up_edition() {
    add_pstn_rows_to_voip_states();
    fxs_reload_state();

    static const star_codes codes = load_star_codes({
        .web_key = "STAR_CMD_EXEC_CMD",
        .dhcp_key = "STAR_CMD_SET_NW_DHCP_MODE",
        .netmask_key = "STAR_CMD_SET_NW_NETMASK",
        .own_rows = {{"STAR_CMD_START_VOIP_DIAL", "*12", "SCMD_SWToVOIP"},
                     {"STAR_CMD_SWITCH_TO_PSTN", "*21", "SCMD_SWToPSTN"}},
    });
    return {
        .codes = codes,
        .load_idle_state = enter_default_idle,
        .ring = ring_gen,
        .return_to_voip = return_to_voip,
        .await_read_out = await_read_out,
        .calls_without_server = true,
        .has_screen = false,
        // How long a headset hears the busy tone before its port hangs up. A handset hears it
        // until it is put down.
        .call_end_time = 2s,
        .dropped_call_time = 5s,
    };
}

} // namespace

fxs_channel* fxs1p_fxs_create(int id) {
    static const edition with_pstn = set_up_edition();
    fxs_channel* created = fxs_create(id, with_pstn);
    if (!created)
        return nullptr;
    fxs_channel& channel = *created;
    pstn_port_create(channel);
    fxs1p_pstn_ring_create();
    funckey_create([](const char* event) { emit_event_to_all_channels(no_line, event); });
    watch_headset(channel);
    relay_to_voip(channel);
    load_idle_state(channel);
    create_line_led(channel);
    set_initial_loop_state(channel);
    return &channel;
}

} // namespace atactl
