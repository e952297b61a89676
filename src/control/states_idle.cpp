// The states of a line without a call: registration, lifting the handset, dialling, being called.
#include "control/line_timers.h"
#include "control/reports.h"
#include "control/states.h"
#include "control/steps.h"
#include "kit/log.h"
#include "signalling/registration.h"

namespace sipua {
namespace {

bool forwards_unanswered_calls(const alias* account) {
    return account && !account->forward_target.empty() &&
           (account->forward_type == forwarding::no_answer ||
            account->forward_type == forwarding::busy_or_no_answer);
}

int on_idle_lue_hook_on(line& ln) {
    LOG_CHECKPOINT();
    report_dial_tone(ln);
    return 0;
}

int on_idle_lne_refresh(line& ln) {
    line_show_pending_call(ln);
    return 0;
}

int on_idle_lne_local_ring(line& ln) {
    report_transfer_failed(ln);
    return 0;
}

int on_idle_lue_logout(line& ln) {
    for (alias& account : group_of(ln).accounts)
        alias_unregister(account);
    return 0;
}

int on_logout_lue_login(line& ln) {
    for (alias& account : group_of(ln).accounts)
        alias_register(account);
    line_ui_cmd(ln, "login");
    // An account that needs no REGISTER has raised its event already, while we could not take it.
    if (get_registered_alias(group_of(ln)))
        defer(ln, line_connect_timer);
    return 0;
}

int on_idle_lne_retrieve(line& ln) {
    report_returned_while_idle(ln);
    arm(ln, line_incoming_call_noresponse_timeout, unanswer_exp);
    return 0;
}

int on_idle_lue_retrieve(line& ln) {
    line_ui_cmd(ln, "dial");
    return on_dial_lue_hold(ln);
}

int on_dial_lne_call_in(line& ln) {
    report_incoming_call_off_hook(ln);
    arm(ln, line_incoming_call_noresponse_timeout, unanswer_exp);
    return 0;
}

int on_dial_error_lne_connect(line& ln) {
    report_registered_off_hook(ln);
    return 0;
}

} // namespace

int on_idle_lne_call_in(line& ln) {
    report_incoming_call(ln);
    if (forwards_unanswered_calls(ln.alias))
        arm(ln, line_incoming_call_noanswer_forward, unanswer_fw_exp);
    else
        arm(ln, line_incoming_call_noresponse_timeout, unanswer_exp);
    return 0;
}

int on_idle_lne_disconnect(line& ln) {
    report_unregistered(ln);
    return 0;
}

int on_idle_error_lue_hook_on(line& ln) {
    if (gi_p2p != p2p_mode::off)
        return on_idle_lue_hook_on(ln);
    report_no_service(ln);
    return 0;
}

int on_idle_error_lne_connect(line& ln) {
    report_registered(ln);
    return 0;
}

int on_idle_error_lne_auth(line& ln) {
    report_login_problem(ln, "AUTH");
    return 0;
}

int on_idle_error_lne_reauth(line& ln) {
    report_login_problem(ln, "REAUTH");
    return 0;
}

int on_idle_error_lne_errid(line& ln) {
    report_login_problem(ln, "ERRID");
    return 0;
}

int on_dial_lue_hook_off(line& ln) {
    report_dial_abandoned(ln);
    ln.rpid.clear();
    return 0;
}

int on_dial_lue_input(line& ln) {
    take_dial_string(ln);
    if (!place_call(ln))
        return stay;
    report_call_placed(ln);
    return 0;
}

int on_dial_lne_disconnect(line& ln) {
    report_unregistered_off_hook(ln);
    return 0;
}

int on_dial_lne_retrieve(line& ln) {
    report_returned_while_dialling(ln);
    arm(ln, lne_indication_tone_timer, indication_tone_delay);
    return 0;
}

// clang-format off
const line_ops idle_state_op_array = {
    {LUE_HOOK_ON,       on_idle_lue_hook_on,       LS_DIAL},
    {LNE_DISCONNECT,    on_idle_lne_disconnect,    LS_IDLE_ERROR},
    {LNE_CALL_IN,       on_idle_lne_call_in,       LS_RINGING},
    {LNE_REFRESH,       on_idle_lne_refresh,       LS_IDLE},
    {LNE_LOCAL_RING,    on_idle_lne_local_ring,    LS_CT_FAILED},
    {LNE_CONNECT,       on_idle_error_lne_connect, LS_IDLE},
    {LUE_LOGOUT,        on_idle_lue_logout,        LS_LOGOUT},
    {LNE_RETRIEVE,      on_idle_lne_retrieve,      LS_RETRIEVING},
    {LUE_RETRIEVE,      on_idle_lue_retrieve,      LS_CONNECTED},
    {LNE_REGISTRY_FAIL, nothing_to_do,             LS_REGISTRY_FAIL},
    {LUE_HW_FAIL,       nothing_to_do,             LS_HW_FAIL},
};

const line_ops idle_error_state_op_array = {
    {LUE_HOOK_ON,       on_idle_error_lue_hook_on, LS_DIAL_ERROR},
    {LNE_CONNECT,       on_idle_error_lne_connect, LS_IDLE},
    {LNE_CALL_IN,       on_idle_lne_call_in,       LS_RINGING},
    {LNE_AUTH,          on_idle_error_lne_auth,    LS_IDLE_ERROR},
    {LNE_REAUTH,        on_idle_error_lne_reauth,  LS_IDLE_ERROR},
    {LNE_ERRID,         on_idle_error_lne_errid,   LS_IDLE_ERROR},
    {LNE_REGISTRY_FAIL, nothing_to_do,             LS_REGISTRY_FAIL},
    {LUE_HW_FAIL,       nothing_to_do,             LS_HW_FAIL},
};

const line_ops dial_state_op_array = {
    {LUE_HOOK_OFF,   on_dial_lue_hook_off,   LS_IDLE},
    {LUE_INPUT,      on_dial_lue_input,      LS_DIALING},
    {LNE_DISCONNECT, on_dial_lne_disconnect, LS_DIAL_ERROR},
    {LUE_HOLD,       on_dial_lue_hold,       LS_CONNECTED},
    {LUE_HOOK_FLASH, on_dial_lue_hold,       LS_CONNECTED},
    {LUE_RETRIEVE,   on_dial_lue_hold,       LS_CONNECTED},
    {LUE_TRANSFER,   on_dial_lue_transfer,   LS_CT_DIAL},
    {LNE_REFRESH,    on_idle_lne_refresh,    LS_DIAL},
    {LNE_RETRIEVE,   on_dial_lne_retrieve,   LS_CONNECTED},
    {LNE_CALL_IN,    on_dial_lne_call_in,    LS_RINGING},
};

const line_ops dial_error_state_op_array = {
    {LUE_INPUT,    on_dial_lue_input,         LS_DIALING},
    {LUE_HOOK_OFF, on_dial_lue_hook_off,      LS_IDLE_ERROR},
    {LNE_CONNECT,  on_dial_error_lne_connect, LS_DIAL},
};

const line_ops logout_state_op_array = {
    {LUE_LOGIN, on_logout_lue_login, LS_IDLE_ERROR},
};

const line_ops hw_fail_state_op_array = {
    {LUE_HOOK_ON, on_idle_error_lue_hook_on, LS_DIAL_ERROR},
    {LUE_HW_OK,   nothing_to_do,             LS_IDLE},
};
// clang-format on

} // namespace sipua
