// Mode 5: only one call may be held, a refused hold is undone, and the server completes a transfer
// when we hang up on both parties.
#include "control/line_timers.h"
#include "control/reports.h"
#include "control/states.h"
#include "control/steps.h"
#include "session/media_control.h"
#include "signalling/operations.h"

namespace sipua {
namespace {

int mode5_on_dial_lue_input(line& ln) {
    take_dial_string(ln);
    call_dialled_number(ln); // as in mode 2, the line waits in DIALING either way
    mode5_report_connecting(ln);
    return 0;
}

int lne_invite_fail(line& ln) {
    if (ln.pending.empty())
        return stay;
    ln.call = klist_pop(ln.pending);
    phone_enable_media(*ln.call);
    mode5_report_hold_refused(ln);
    return 0;
}

int mode5_on_ct_dial_lue_input(line& ln) {
    take_dial_string(ln);
    on_ct_waiting_lne_ct_wt_timeout(ln);
    mode5_report_transfer_target(ln);
    return 0;
}

int mode5_on_ct_waiting_lue_hook_off(line& ln) {
    std::unique_ptr<call> held = klist_pop(ln.pending);
    const bool transfers = held != nullptr;
    phone_hang_up(std::move(held));
    phone_cancel(std::move(ln.call));
    if (transfers)
        report_idle(ln);
    else
        mode5_report_attempt_abandoned(ln);
    return 0;
}

int mode5_on_holding_lne_retrieve(line& ln) {
    report_returned_while_holding(ln);
    return 0;
}

int mode5_on_holding_lne_refresh(line& ln) {
    ln.call = take_ended_call(ln);
    if (!ln.call)
        return stay;
    mode5_report_call_ended(ln, record_of(ln));
    arm(ln, line_call_end_timeout_timer, call_end_timeout);
    ln.call.reset();
    ln.held_by_flash = false;
    return 0;
}

bool hold_if_there_is_room(line& ln) {
    return ln.pending.size() < gi_max_pending_call - 1 && hold_current_call(ln);
}

int mode5_on_connected_lue_hook_flash(line& ln) {
    if (!hold_if_there_is_room(ln))
        return stay;
    mode5_report_second_dial_tone(ln);
    ln.held_by_flash = true;
    return 0;
}

int mode5_on_connected_lue_hold(line& ln) {
    if (!hold_if_there_is_room(ln))
        return stay;
    mode5_report_holding(ln);
    return 0;
}

// clang-format off
const line_ops mode5_dial_state_op_array = {
    {LUE_INPUT,       mode5_on_dial_lue_input, LS_DIALING},
    {LNE_INVITE_FAIL, lne_invite_fail,         LS_CONNECTED},
    {LUE_RETRIEVE,    ignored},
    {LNE_CALL_IN,     ignored},
};

const line_ops mode5_dialing_state_op_array = {
    {LUE_BLIND_TRANSFER, mode5_on_ct_waiting_lue_hook_off, LS_IDLE},
    {LNE_HELD,           ignored},
};

const line_ops mode5_remote_ringing_state_op_array = {
    {LUE_BLIND_TRANSFER,      mode5_on_ct_waiting_lue_hook_off, LS_IDLE},
    {LNE_CALLER_DROP_TIMEOUT, ignored},
    {LNE_REMOTE_IN_PROG,      ignored},
    {LNE_HELD,                ignored},
};

const line_ops mode5_remote_in_prog_state_op_array = {
    {LUE_BLIND_TRANSFER,      mode5_on_ct_waiting_lue_hook_off, LS_IDLE},
    {LNE_CALLER_DROP_TIMEOUT, ignored},
    {LUE_INPUT,               ignored},
};

const line_ops mode5_connected_state_op_array = {
    {LUE_HOLD,        mode5_on_connected_lue_hold,       LS_HOLDING},
    {LUE_HOOK_FLASH,  mode5_on_connected_lue_hook_flash, LS_DIAL},
    {LNE_REMOTE_BUSY, on_dialing_lne_remote_busy,        LS_REMOTE_BUSY},
    {LUE_RETRIEVE,    ignored},
};

const line_ops mode5_holding_state_op_array = {
    {LNE_RETRIEVE,    mode5_on_holding_lne_retrieve, LS_CONNECTED},
    {LNE_REFRESH,     mode5_on_holding_lne_refresh,  LS_CALL_END},
    {LNE_INVITE_FAIL, lne_invite_fail,               LS_CONNECTED},
    {LNE_REMOTE_BUSY, on_dialing_lne_remote_busy,    LS_REMOTE_BUSY},
    {LUE_INPUT,       ignored},
};

const line_ops mode5_ct_dial_state_op_array = {
    {LUE_INPUT, mode5_on_ct_dial_lue_input, LS_CT_WAITING},
};

const line_ops mode5_ct_waiting_state_op_array = {
    {LUE_HOOK_OFF,       mode5_on_ct_waiting_lue_hook_off,    LS_IDLE},
    {LUE_BLIND_TRANSFER, mode5_on_ct_waiting_lue_hook_off,    LS_IDLE},
    {LUE_HOLD,           mode5_on_ct_waiting_lue_hook_off,    LS_IDLE},
    {LNE_REMOTE_RINGING, on_dialing_lne_remote_ringing,       LS_CT_WAITING},
    {LNE_REMOTE_ANSWER,  on_remote_ringing_lne_remote_answer, LS_CONNECTED},
    {LNE_REMOTE_BUSY,    on_remote_ringing_lne_remote_busy,   LS_REMOTE_BUSY},
    {LNE_CT_WT_TIMEOUT,  ignored},
};
// clang-format on

} // namespace

// clang-format off
const state_entries<line> mode5_line_state_entry = {
    {LS_DIAL,           mode5_dial_state_op_array},
    {LS_DIALING,        mode5_dialing_state_op_array},
    {LS_REMOTE_RINGING, mode5_remote_ringing_state_op_array},
    {LS_REMOTE_IN_PROG, mode5_remote_in_prog_state_op_array},
    {LS_CONNECTED,      mode5_connected_state_op_array},
    {LS_CONNECTED,      connected_without_extras},
    {LS_HOLDING,        mode5_holding_state_op_array},
    {LS_CT_DIAL,        mode5_ct_dial_state_op_array},
    {LS_CT_WAITING,     mode5_ct_waiting_state_op_array},
};
// clang-format on

} // namespace sipua
