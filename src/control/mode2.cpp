// Mode 2: registration has states of its own, a number dialled after a flash is a transfer target,
// and the server makes the conference.
#include "control/line_timers.h"
#include "control/reports.h"
#include "control/states.h"
#include "control/steps.h"
#include "signalling/operations.h"

namespace sipua {
namespace {

int on_mode2_dial_lue_input(line& ln) {
    take_dial_string(ln);
    if (!first_held_call(ln)) {
        // Whether the call could be placed or not, the line waits for its answer or for the user
        // to hang up.
        call_dialled_number(ln);
        mode2_report_connecting(ln);
        return 0;
    }
    report_transfer_target(ln);
    arm(ln, line_ct_waiting_timeout, blind_transfer_window);
    return 0;
}

// A REFER that cannot be sent says nothing: the held call is pending again.
int on_mode2_dialing_lue_hook_off(line& ln) {
    if (!first_held_call(ln))
        report_idle_with_record(ln);
    else if (transfer_blindly(ln))
        line_show_pending_call(ln);
    phone_cancel(std::move(ln.call));
    return 0;
}

int on_mode2_connected_lue_conf(line& ln) {
    const call* partner = first_held_call(ln);
    if (!ln.call || !partner || !partner->dialog)
        return stay;
    const osip_dialog_t& dialog = *partner->dialog;
    if (!phone_refer(*ln.call, "conf_" + user_of(dialog.local_uri), escaped_replaces(dialog)))
        return stay;
    ln.transfer = call_purpose::conference;
    return 0;
}

// clang-format off
const line_ops start_in_progress_state_op_array = {
    {LUE_HOOK_ON,       on_idle_error_lue_hook_on, LS_START_IN_PROGRESS},
    {LNE_CONNECT,       on_idle_error_lne_connect, LS_IDLE},
    {LNE_CALL_IN,       on_idle_lne_call_in,       LS_RINGING},
    {LNE_DISCONNECT,    on_idle_lne_disconnect,    LS_IDLE_ERROR},
    {LNE_AUTH,          on_idle_error_lne_auth,    LS_REGISTRY_FAIL},
    {LNE_REAUTH,        on_idle_error_lne_reauth,  LS_REGISTRY_FAIL},
    {LNE_ERRID,         on_idle_error_lne_errid,   LS_REGISTRY_FAIL},
    {LNE_REGISTRY_FAIL, nothing_to_do,             LS_REGISTRY_FAIL},
    {LUE_HW_FAIL,       nothing_to_do,             LS_HW_FAIL},
};

const line_ops registry_failed_state_op_array = {
    {LNE_AUTH,       on_idle_error_lne_auth,    LS_REGISTRY_FAIL},
    {LNE_REAUTH,     on_idle_error_lne_reauth,  LS_REGISTRY_FAIL},
    {LNE_ERRID,      on_idle_error_lne_errid,   LS_REGISTRY_FAIL},
    {LNE_CONNECT,    on_idle_error_lne_connect, LS_IDLE},
    {LUE_HOOK_ON,    on_idle_error_lue_hook_on, LS_REGISTRY_FAIL},
    {LNE_DISCONNECT, on_idle_lne_disconnect,    LS_IDLE_ERROR},
    {LUE_HW_FAIL,    nothing_to_do,             LS_HW_FAIL},
};

const line_ops mode2_idle_state_op_array = {
    {LNE_CONNECT,  ignored},
    {LUE_RETRIEVE, ignored},
    {LUE_HW_FAIL,  ignored},
};

const line_ops mode2_dial_state_op_array = {
    {LUE_INPUT,   on_mode2_dial_lue_input, LS_DIALING},
    {LNE_CALL_IN, ignored},
};

const line_ops mode2_dialing_state_op_array = {
    {LUE_HOOK_OFF,      on_mode2_dialing_lue_hook_off,   LS_IDLE},
    {LNE_CT_WT_TIMEOUT, on_ct_waiting_lne_ct_wt_timeout, LS_DIALING},
    {LNE_HELD,          ignored},
};

const line_ops mode2_connected_state_op_array = {
    {LUE_TRANSFER,      on_mode2_connected_lue_transfer, LS_IDLE},
    {LUE_CONF,          on_mode2_connected_lue_conf,     LS_CONNECTED},
    {LNE_LOCAL_TIMEOUT, ignored},
};

// No row leads here.
const line_ops mode2_conf_waiting_state_op_array = {
    {LNE_SUCCESS, nothing_to_do, LS_CONNECTED},
    {LNE_FAIL,    nothing_to_do, LS_CONNECTED},
};
// clang-format on

} // namespace

int on_mode2_connected_lue_transfer(line& ln) {
    if (!ln.call || !first_held_call(ln))
        return stay;
    ln.transfer = call_purpose::ordinary;
    if (transfer_attended(ln, number_of(*ln.call))) {
        report_transfer_started(ln);
        return 0;
    }
    // The REFER could not go. The held call stays pending, and the line goes idle all the same,
    // so the current call ends as if the user had hung up.
    report_idle_with_record(ln);
    phone_bye(std::move(ln.call));
    return 0;
}

// clang-format off
const state_entries<line> mode2_line_state_entry = {
    {LS_START_IN_PROGRESS, start_in_progress_state_op_array},
    {LS_REGISTRY_FAIL,     registry_failed_state_op_array},
    {LS_IDLE,              mode2_idle_state_op_array},
    {LS_DIAL,              mode2_dial_state_op_array},
    {LS_DIALING,           mode2_dialing_state_op_array},
    {LS_CONNECTED,         mode2_connected_state_op_array},
    {LS_CONNECTED,         connected_without_extras},
    {LS_CONF_WAITING,      mode2_conf_waiting_state_op_array},
};
// clang-format on

} // namespace sipua
