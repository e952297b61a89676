// Setting up a transfer: the call is held and a target dialled. Hanging up at once transfers
// blindly; waiting calls the target first. A transfer that fails rings the telephone back.
#include "control/line_timers.h"
#include "control/reports.h"
#include "control/states.h"
#include "control/steps.h"
#include "signalling/operations.h"

namespace sipua {
namespace {

bool has_call_to_transfer(const line& ln) {
    return ln.transfer == call_purpose::transfer && first_held_call(ln);
}

int on_ct_dial_lue_input(line& ln) {
    take_dial_string(ln);
    ln.transfer_target = ln.last_input;
    report_transfer_target(ln);
    arm(ln, line_ct_waiting_timeout, blind_transfer_window);
    return 0;
}

int on_ct_dial_lue_transfer(line& ln) {
    return link_knows_hold() ? on_dialing_lue_transfer(ln) : stay;
}

int on_local_ringing_lue_hook_on(line& ln) {
    if (!take_back(ln, std::move(ln.call)))
        return stay;
    report_given_back(ln);
    return 0;
}

int on_local_ringing_lne_call_end(line& ln) {
    report_ring_back_ended(ln);
    ln.call.reset();
    return 0;
}

// Only once resuming has failed, which has left the call pending and nothing to ring for.
int on_local_ringing_lue_hook_off(line& ln) {
    return ln.call ? stay : on_dial_lue_hook_off(ln);
}

} // namespace

int on_connected_lue_transfer(line& ln) {
    if (!link_knows_hold() || !hold_current_call_for_transfer(ln))
        return stay;
    ln.transfer = call_purpose::transfer;
    report_second_dial_tone(ln, "transfer");
    return 0;
}

int on_dial_lue_transfer(line& ln) {
    if (ln.pending.empty())
        return stay;
    ln.transfer = call_purpose::transfer;
    return 0;
}

// Gives up the target, and returns to the held call.
int on_dialing_lue_transfer(line& ln) {
    if (!has_call_to_transfer(ln))
        return stay;
    phone_cancel(std::move(ln.call));
    ln.transfer = call_purpose::ordinary;
    if (!take_back(ln, klist_take(ln.pending, first_held_call(ln))))
        return stay;
    report_taken_back(ln);
    return 0;
}

int on_ct_waiting_lue_hook_off(line& ln) {
    if (!has_call_to_transfer(ln)) {
        line_ui_cmd(ln, "idle");
        line_show_pending_call(ln);
        return 0;
    }
    transfer_blindly(ln);
    report_idle(ln);
    return 0;
}

int on_ct_waiting_lne_ct_wt_timeout(line& ln) {
    if (!place_call(ln))
        return stay;
    report_connecting(ln);
    return 0;
}

// clang-format off
const line_ops ct_dial_state_op_array = {
    {LUE_HOOK_OFF, on_dial_lue_hook_off,    LS_IDLE},
    {LUE_INPUT,    on_ct_dial_lue_input,    LS_CT_WAITING},
    {LUE_TRANSFER, on_ct_dial_lue_transfer, LS_CONNECTED},
};

const line_ops ct_waiting_state_op_array = {
    {LUE_HOOK_OFF,      on_ct_waiting_lue_hook_off,      LS_IDLE},
    {LNE_CT_WT_TIMEOUT, on_ct_waiting_lne_ct_wt_timeout, LS_DIALING},
};

const line_ops local_ringing_state_op_array = {
    {LUE_HOOK_ON,  on_local_ringing_lue_hook_on,  LS_CONNECTED},
    {LNE_CALL_END, on_local_ringing_lne_call_end, LS_IDLE},
    {LUE_HOOK_OFF, on_local_ringing_lue_hook_off, LS_IDLE},
};
// clang-format on

} // namespace sipua
