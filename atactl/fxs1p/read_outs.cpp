#include "fxs1p/read_outs.h"

#include "core/keypad_commands.h"
#include "core/voip_handlers.h"
#include "core/voip_states.h"
#include "fxs1p/headset.h"
#include "fxs1p/pstn_port.h"
#include "hw/prompts.h"
#include "platform/debug_log.h"
#include "services/netinfo.h"

namespace atactl {

extern const channel_state fxs1p_reporting_pc_ip_state;

namespace {

constexpr milliseconds look_again = 1s;

int keep_waiting(fxs_channel& channel) {
    return reenter_as(channel, "REPORTING IP ADDR", look_again);
}

// A headset that was unplugged meanwhile leaves nobody to dial.
int reporting_ip_timeout(fxs_channel& channel) {
    if (channel.audio.prompt.playing)
        return keep_waiting(channel);
    return channel.off_hook ? enter_state(channel, dial_state) : load_idle_state(channel);
}

int reporting_by_funckey_timeout(fxs_channel& channel) {
    return channel.headset_present && !channel.audio.prompt.playing ? load_idle_state(channel)
                                                                    : reporting_ip_timeout(channel);
}

int reporting_ip_funckey(fxs_channel& channel) {
    dsp_stop_music(channel.audio);
    return channel.headset_present ? load_idle_state(channel) : 0;
}

int channel_get_pc_ip_addr(fxs_channel& channel) {
    ATA_LOG("!!!!!!!!! get pc ip addr !!!!!!!!!!!!!");
    get_ip_addr(channel.audio, pc_port);
    return enter_state(channel, fxs1p_reporting_pc_ip_state, look_again);
}

// clang-format off
channel_rows reporting_rows(channel_rows rows) {
    rows.insert(rows.end(), {
        {"HookDown",      channel_hook_down},
        {"FuncKeyLongP",  reporting_ip_funckey},
        {"FuncKeyLLongP", reporting_ip_funckey},
    });
    return rows;
}

const channel_state fxs1p_reporting_ip_state{"REPORTINT IP ADDR", reporting_rows({
    {"OnTimedOut", reporting_ip_timeout},
})};

const channel_state fxs1p_reporting_nw_ip_state{"REPORTINT NW IP ADDR", reporting_rows({
    {"FuncKeyShortP", channel_get_pc_ip_addr},
    {"OnTimedOut",    reporting_by_funckey_timeout},
})};

} // namespace

const channel_state fxs1p_reporting_pc_ip_state{"REPORTINT PC IP ADDR", reporting_rows({
    {"FuncKeyShortP", channel_get_nw_ip_addr},
    {"OnTimedOut",    reporting_by_funckey_timeout},
})};
// clang-format on

void await_read_out(fxs_channel& channel) {
    enter_state(channel, fxs1p_reporting_ip_state, look_again);
}

int get_network_ip_addr(fxs_channel& channel) {
    ATA_LOG("!!!!!!!!! get network ip addr !!!!!!!!!!!!!");
    if (channel.headset_present && !channel.off_hook && !fxs1p_find_channel_in_pstn(channel))
        use_headset(channel);
    else
        use_handset(channel);
    dsp_stop_music(channel.audio);
    prepare_read_out(channel);
    get_ip_addr(channel.audio, network_port);
    return enter_state(channel, fxs1p_reporting_nw_ip_state, look_again);
}

int channel_get_nw_ip_addr(fxs_channel& channel) {
    return channel.headset_present || channel.off_hook ? get_network_ip_addr(channel) : 0;
}

int get_network_ip_addr_in_pstn_idle_state(fxs_channel& channel) {
    return channel.headset_present ? get_network_ip_addr(channel) : 0;
}

} // namespace atactl
