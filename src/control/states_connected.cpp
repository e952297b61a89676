// An established call and its end. A dispatch command can leave CONNECTED without a current call.
#include "control/line_timers.h"
#include "control/reports.h"
#include "control/states.h"
#include "control/steps.h"
#include "kit/log.h"
#include "session/media_control.h"
#include "signalling/operations.h"

namespace sipua {
namespace {

int on_connected_lue_hook_off(line& ln) {
    if (ln.transfer == call_purpose::transfer && ln.call && first_held_call(ln)) {
        const std::string& target = ln.transfer_target.empty() ? ln.dial : ln.transfer_target;
        const bool referred = transfer_attended(ln, target);
        line_ui_cmd(ln, "idle");
        line_show_pending_call(ln);
        // The held call stays pending, and nothing would own this one: it ends as if hung up.
        if (!referred) {
            report_record(ln);
            phone_bye(std::move(ln.call));
        }
    } else if (ln.call) {
        report_idle_with_record(ln);
        phone_bye(std::move(ln.call));
    } else {
        report_idle(ln);
    }
    return 0;
}

int on_connected_retrieve_fail(line& ln) {
    report_call_broken(ln);
    ln.held_by_flash = false;
    phone_bye(std::move(ln.call));
    return 0;
}

int on_connected_lne_refresh(line& ln) {
    report_call_state(ln);
    return 0;
}

int on_connected_lne_gen_indication_tone(line& ln) {
    line_ui_cmd(ln, "tonef5");
    return 0;
}

int on_connected_lue_t38(line& ln) {
    if (!ln.t38)
        return 0;
    return ln.call && phone_reinvite(*ln.call, reinvite_mode::t38) ? 0 : stay;
}

// A dispatch command works on the first pending call, and leaves it where it is unless it waits.
bool has_pending_call(const line& ln) {
    if (ln.pending.empty())
        LOG("No pending call");
    return !ln.pending.empty();
}

bool first_pending_call_waits(const line& ln) {
    return klist_first(ln.pending)->pending_type == pending_role::waiting;
}

int on_connected_dispatching_keep_hold(line& ln) {
    if (!has_pending_call(ln))
        return stay;
    if (!first_pending_call_waits(ln))
        return 0;
    call& waiting = *klist_first(ln.pending);
    waiting.pending_type = pending_role::held;
    if (phone_connect_on_hold(waiting))
        return on_connected_lne_refresh(ln);
    LOG("reinvite failed!");
    return stay;
}

int on_connected_dispatching_keep_reject(line& ln) {
    if (!has_pending_call(ln))
        return stay;
    if (first_pending_call_waits(ln))
        phone_hang_up(klist_pop(ln.pending));
    return 0;
}

int on_connected_dispatching_keep_wait(line& ln) {
    return has_pending_call(ln) ? on_connected_lne_refresh(ln) : stay;
}

int on_connected_dispatching_drop_answer(line& ln) {
    if (!has_pending_call(ln))
        return stay;
    phone_bye(std::move(ln.call));
    if (first_pending_call_waits(ln) && take_back(ln, klist_pop(ln.pending)))
        report_call_state(ln);
    return 0;
}

int on_connected_dispatching_hold_answer(line& ln) {
    if (!has_pending_call(ln))
        return stay;
    if (!hold_current_call(ln)) {
        LOG("reinvite failed!");
        return stay;
    }
    if (first_pending_call_waits(ln))
        take_back(ln, klist_pop(ln.pending));
    return on_connected_lne_refresh(ln);
}

int on_call_end_lue_hook_flash(line& ln) {
    if (on_dial_lue_hold(ln) == 0)
        return 0;
    restart_dialling(ln);
    return stay;
}

int on_call_end_lne_retrieve(line& ln) {
    phone_enable_media(*ln.call);
    return on_dial_lne_retrieve(ln);
}

} // namespace

int on_connected_lue_input(line& ln) {
    if (ln.call)
        phone_dtmf(*ln.call, ln.last_input.front());
    return 0;
}

int on_connected_lne_call_end(line& ln) {
    report_call_ended(ln, record_of(ln));
    if (gi_auto_idle != 0ms)
        arm(ln, line_call_end_timeout_timer, gi_auto_idle);
    ln.call.reset();
    ln.held_by_flash = false;
    return 0;
}

int on_connected_lne_held(line& ln) {
    phone_disable_media(*ln.call);
    report_held_by_peer(ln);
    return 0;
}

int on_call_end_lue_hook_off(line& ln) {
    report_idle(ln);
    return 0;
}

// clang-format off
const line_ops connected_state_op_array = {
    {LUE_HOOK_OFF,             on_connected_lue_hook_off,            LS_IDLE},
    {LUE_INPUT,                on_connected_lue_input,               LS_CONNECTED},
    {LNE_CALL_END,             on_connected_lne_call_end,            LS_CALL_END},
    {LNE_RETRIEVE_FAIL,        on_connected_retrieve_fail,           LS_CALL_END},
    {LUE_HOLD,                 on_connected_lue_hold,                LS_HOLDING},
    {LUE_HOOK_FLASH,           on_connected_lue_hook_flash,          LS_DIAL},
    {LUE_RETRIEVE,             on_connected_lue_hook_flash,          LS_DIAL},
    {LUE_TRANSFER,             on_connected_lue_transfer,            LS_CT_DIAL},
    {LNE_HELD,                 on_connected_lne_held,                LS_HELD},
    {LNE_REFRESH,              on_connected_lne_refresh,             LS_CONNECTED},
    {LUE_CONF,                 on_connected_lue_local_conf,          LS_LOCAL_CONF},
    {LNE_LOCAL_TIMEOUT,        on_connected_lne_gen_indication_tone, LS_CONNECTED},
    {LUE_T38,                  on_connected_lue_t38,                 LS_CONNECTED},
    {LNE_REINVITE_FAIL,        on_connected_retrieve_fail,           LS_CALL_END},
    {LUE_DISPATCH_KEEP_HOLD,   on_connected_dispatching_keep_hold,   LS_CONNECTED},
    {LUE_DISPATCH_KEEP_REJECT, on_connected_dispatching_keep_reject, LS_CONNECTED},
    {LUE_DISPATCH_KEEP_WAIT,   on_connected_dispatching_keep_wait,   LS_CONNECTED},
    {LUE_DISPATCH_DROP_ANSWER, on_connected_dispatching_drop_answer, LS_CONNECTED},
    {LUE_DISPATCH_HOLD_ANSWER, on_connected_dispatching_hold_answer, LS_CONNECTED},
};

const line_ops connected_without_extras = {
    {LNE_RETRIEVE_FAIL,        ignored},
    {LNE_REINVITE_FAIL,        ignored},
    {LUE_T38,                  ignored},
    {LUE_DISPATCH_KEEP_HOLD,   ignored},
    {LUE_DISPATCH_KEEP_REJECT, ignored},
    {LUE_DISPATCH_KEEP_WAIT,   ignored},
    {LUE_DISPATCH_DROP_ANSWER, ignored},
    {LUE_DISPATCH_HOLD_ANSWER, ignored},
};

const line_ops call_end_state_op_array = {
    {LUE_HOOK_OFF,      on_call_end_lue_hook_off,   LS_IDLE},
    {LNE_DISCONNECT,    nothing_to_do,              LS_DIAL_ERROR},
    {LNE_LOCAL_TIMEOUT, on_call_end_lue_hook_off,   LS_IDLE},
    {LUE_HOOK_FLASH,    on_call_end_lue_hook_flash, LS_CONNECTED},
    {LUE_RETRIEVE,      on_dial_lue_hold,           LS_CONNECTED},
    {LNE_RETRIEVE,      on_call_end_lne_retrieve,   LS_CONNECTED},
};
// clang-format on

} // namespace sipua
