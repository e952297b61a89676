// The states of a call that we have placed, from the INVITE to its answer or failure.
#include "control/line_timers.h"
#include "control/reports.h"
#include "control/states.h"
#include "control/steps.h"
#include "session/media_control.h"
#include "signalling/operations.h"

namespace sipua {
namespace {

void limit_ringing(line& ln) {
    if (gi_caller_drop_call_exp > 0ms)
        arm(ln, lne_caller_drop_call_timer, gi_caller_drop_call_exp);
}

// Hanging up on a transfer target who has not answered yet makes the transfer a blind one.
int give_up_attempt(line& ln) {
    phone_cancel(std::move(ln.call));
    if (ln.transfer == call_purpose::transfer && transfer_blindly(ln))
        line_show_pending_call(ln);
    return 0;
}

int end_in_busy(line& ln, line_state reached) {
    report_busy(ln, reached);
    arm(ln, line_call_end_timeout_timer, call_end_timeout);
    return 0;
}

bool answered_with_t38(const call& c) {
    return line_of(c).t38 && c.t38;
}

void start_audio(call& c) {
    phone_init_media(c, sdp_role::offerer);
}

void start_answered_media(call& c) {
    if (answered_with_t38(c))
        phone_init_t38_media(c, sdp_role::offerer, true);
    else
        start_audio(c);
}

void replace_early_media(call& c) {
    phone_disable_media(c);
    if (answered_with_t38(c))
        phone_set_t38_channel_info(c, true);
    else
        phone_set_channel_info(c);
    phone_enable_media(c);
}

int connect_answered_call(line& ln, void (*set_up_media)(call&)) {
    call& answered = *ln.call;
    phone_ack(answered);
    set_up_media(answered);
    answered.early_media = false;
    call_mark_connected(answered);
    report_remote_answer(ln);
    return 0;
}

int on_dialing_lue_hook_off(line& ln) {
    report_attempt_abandoned(ln);
    return give_up_attempt(ln);
}

int on_remote_ringing_lue_hook_off(line& ln) {
    report_idle_with_record(ln);
    return give_up_attempt(ln);
}

int on_dialing_lne_timeout(line& ln) {
    report_timeout(ln, ln.state);
    phone_cancel(std::move(ln.call));
    arm(ln, line_call_end_timeout_timer, call_end_timeout);
    return 0;
}

int on_remote_in_prog_lne_remote_busy(line& ln) {
    return end_in_busy(ln, LS_REMOTE_IN_PROG);
}

int on_dialing_lne_remote_in_prog(line& ln) {
    if (!gi_virtual_rb_tone) {
        ln.call->early_media = true;
        line_ui_cmd(ln, "ss");
        phone_init_media(*ln.call, sdp_role::offerer);
    }
    limit_ringing(ln);
    return 0;
}

// Also the peer's resume of a call that it held before it was answered.
int on_dialing_lne_remote_answer(line& ln) {
    return connect_answered_call(ln, start_audio);
}

int on_remote_in_prog_lne_remote_answer(line& ln) {
    return connect_answered_call(ln, replace_early_media);
}

int on_dialing_lne_held(line& ln) {
    phone_ack(*ln.call);
    return 0;
}

int on_dialing_lue_hook_flash(line& ln) {
    restart_dialling(ln);
    return 0;
}

} // namespace

int on_dialing_lne_remote_busy(line& ln) {
    return end_in_busy(ln, LS_DIALING);
}

int on_remote_ringing_lne_remote_busy(line& ln) {
    return end_in_busy(ln, LS_REMOTE_RINGING);
}

int on_dialing_lne_remote_ringing(line& ln) {
    report_ring_back(ln);
    limit_ringing(ln);
    return 0;
}

int on_remote_in_prog_lne_remote_ringing(line& ln) {
    report_ring_back(ln);
    return 0;
}

int on_remote_ringing_lne_remote_answer(line& ln) {
    return connect_answered_call(ln,
                                 ln.call->early_media ? replace_early_media : start_answered_media);
}

// clang-format off
const line_ops dialing_state_op_array = {
    {LUE_HOOK_OFF,       on_dialing_lue_hook_off,       LS_IDLE},
    {LNE_TIMEOUT,        on_dialing_lne_timeout,        LS_CALL_END},
    {LNE_REMOTE_BUSY,    on_dialing_lne_remote_busy,    LS_REMOTE_BUSY},
    {LNE_REMOTE_RINGING, on_dialing_lne_remote_ringing, LS_REMOTE_RINGING},
    {LNE_REMOTE_IN_PROG, on_dialing_lne_remote_in_prog, LS_REMOTE_IN_PROG},
    {LNE_REMOTE_ANSWER,  on_dialing_lne_remote_answer,  LS_CONNECTED},
    {LNE_HELD,           on_dialing_lne_held,           LS_HELD_ON_DIALING},
    {LUE_HOOK_FLASH,     on_dialing_lue_hook_flash,     LS_DIALING},
    {LUE_TRANSFER,       on_dialing_lue_transfer,       LS_CONNECTED},
};

const line_ops remote_ringing_state_op_array = {
    {LUE_HOOK_OFF,            on_remote_ringing_lue_hook_off,      LS_IDLE},
    {LNE_REMOTE_ANSWER,       on_remote_ringing_lne_remote_answer, LS_CONNECTED},
    {LNE_TIMEOUT,             on_dialing_lne_timeout,              LS_CALL_END},
    {LNE_CALLER_DROP_TIMEOUT, on_dialing_lne_timeout,              LS_CALL_END},
    {LNE_REMOTE_BUSY,         on_remote_ringing_lne_remote_busy,   LS_REMOTE_BUSY},
    {LUE_HOOK_FLASH,          on_dialing_lue_hook_flash,           LS_REMOTE_RINGING},
    {LUE_TRANSFER,            on_dialing_lue_transfer,             LS_CONNECTED},
    {LNE_REMOTE_IN_PROG,      on_dialing_lne_remote_in_prog,       LS_REMOTE_IN_PROG},
    {LNE_HELD,                on_dialing_lne_held,                 LS_HELD_ON_REMOTE_RINGING},
};

const line_ops remote_in_prog_state_op_array = {
    {LUE_HOOK_OFF,            on_remote_ringing_lue_hook_off,      LS_IDLE},
    {LNE_REMOTE_ANSWER,       on_remote_in_prog_lne_remote_answer, LS_CONNECTED},
    {LNE_TIMEOUT,             on_dialing_lne_timeout,              LS_CALL_END},
    {LNE_CALLER_DROP_TIMEOUT, on_dialing_lne_timeout,              LS_CALL_END},
    {LNE_REMOTE_BUSY,         on_remote_in_prog_lne_remote_busy,   LS_REMOTE_BUSY},
    {LUE_HOOK_FLASH,          on_dialing_lue_hook_flash,           LS_REMOTE_IN_PROG},
    {LUE_INPUT,               on_connected_lue_input,              LS_REMOTE_IN_PROG},
    {LUE_TRANSFER,            on_dialing_lue_transfer,             LS_CONNECTED},
};

const line_ops remote_busy_state_op_array = {
    {LUE_HOOK_OFF,      on_call_end_lue_hook_off,  LS_IDLE},
    {LNE_DISCONNECT,    nothing_to_do,             LS_DIAL_ERROR},
    {LNE_LOCAL_TIMEOUT, on_call_end_lue_hook_off,  LS_IDLE},
    {LUE_HOOK_FLASH,    on_dialing_lue_hook_flash, LS_REMOTE_BUSY},
    {LUE_TRANSFER,      on_dialing_lue_transfer,   LS_CONNECTED},
    {LUE_RETRIEVE,      on_dial_lue_hold,          LS_CONNECTED},
};

const line_ops held_on_dialing_state_op_array = {
    {LUE_HOOK_OFF, on_held_lue_hook_off,         LS_IDLE},
    {LNE_RETRIEVE, on_dialing_lne_remote_answer, LS_CONNECTED},
    {LNE_CALL_END, on_held_lne_call_end,         LS_CALL_END},
};
// clang-format on

// The peer may hold the call before or after the ring-back: the rows are the same.
const line_ops& held_on_remote_ringing_state_op_array = held_on_dialing_state_op_array;

} // namespace sipua
