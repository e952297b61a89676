// Mode 4: the server holds, transfers and joins calls; a flash is passed on to it.
#include "control/line_timers.h"
#include "control/reports.h"
#include "control/states.h"
#include "control/steps.h"
#include "signalling/operations.h"

namespace sipua {
namespace {

int mode4_on_idle_in_held_lne_call_in(line& ln) {
    ln.held_by_flash = false;
    phone_connect(*ln.call);
    return 0;
}

int on_mode4_connected_lue_hook_flash(line& ln) {
    ln.held_by_flash = true;
    return ln.call && phone_flashhook(*ln.call) ? 0 : stay;
}

int mode4_on_connected_lne_retrieve(line& ln) {
    if (ln.transfer == call_purpose::transfer && first_held_call(ln))
        return on_mode2_connected_lue_transfer(ln);
    // A BYE that cannot go leaves the call as it is.
    if (!ln.call || !phone_send_bye(*ln.call))
        return stay;
    ln.call.reset();
    return 0;
}

int on_mode4_refer_lue_input(line& ln) {
    take_dial_string(ln);
    if (ln.call)
        phone_refer(*ln.call, ln.dial, {}, phone_of(ln).proxy);
    report_referring(ln);
    return 0;
}

// clang-format off
const line_ops mode4_idle_in_held_state_op_array = {
    {LNE_CALL_IN,       mode4_on_idle_in_held_lne_call_in, LS_CONNECTED},
    {LNE_REFRESH,       ignored},
    {LUE_RETRIEVE,      ignored},
    {LNE_REGISTRY_FAIL, ignored},
    {LUE_HW_FAIL,       ignored},
};

const line_ops mode4_connected_state_op_array = {
    {LUE_HOOK_FLASH,    on_mode4_connected_lue_hook_flash, LS_CONNECTED},
    {LNE_RETRIEVE,      mode4_on_connected_lne_retrieve,   LS_IDLE_IN_HELD},
    {LUE_RETRIEVE,      ignored},
    {LUE_TRANSFER,      ignored},
    {LUE_CONF,          ignored},
    {LNE_LOCAL_TIMEOUT, ignored},
};

// No row of another state leads here.
const line_ops mode4_refer_state_op_array = {
    {LUE_HOOK_OFF,    on_dial_lue_hook_off,       LS_IDLE},
    {LUE_INPUT,       on_mode4_refer_lue_input,   LS_MODE4_REFER},
    {LNE_DISCONNECT,  on_dial_lne_disconnect,     LS_DIAL_ERROR},
    {LNE_REMOTE_BUSY, on_dialing_lne_remote_busy, LS_REMOTE_BUSY},
    {LNE_CALL_END,    on_connected_lne_call_end,  LS_CALL_END},
};
// clang-format on

} // namespace

int mode4_on_connected_lne_held(line& ln) {
    defer(ln,
          std::exchange(ln.held_by_flash, false) ? mode4_lne_retrieve_timer : mode4_lne_held_timer);
    return 0;
}

// clang-format off
const state_entries<line> mode4_line_state_entry = {
    {LS_IDLE_IN_HELD, mode4_idle_in_held_state_op_array},
    {LS_IDLE_IN_HELD, idle_state_op_array},
    {LS_CONNECTED,    mode4_connected_state_op_array},
    {LS_CONNECTED,    connected_without_extras},
    {LS_MODE4_REFER,  mode4_refer_state_op_array},
};
// clang-format on

} // namespace sipua
