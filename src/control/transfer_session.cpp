// The states of a transfer session. No handler refuses, and every way into CT_DONE arms the release
// timer, so that no session outlives its transfer.
#include "control/states.h"
#include "kit/log.h"
#include "model/search.h"
#include "session/media_control.h"
#include "signalling/operations.h"

namespace sipua {
namespace {

// Time for the other parties to hang up by themselves.
constexpr milliseconds release_delay = 2s;

// Longer than any telephone rings. A peer that has vanished sends neither NOTIFY nor BYE, and its
// call would keep one of the line's few media sessions for ever.
constexpr milliseconds outcome_deadline = 15min;

int ct_session_release_timer(ct_session& session) {
    phone_hang_up(std::move(session.first_call));
    phone_hang_up(std::move(session.second_call));
    klist_take(line_of(session).ct_sessions, &session);
    return timer_done;
}

void schedule_release(ct_session& session) {
    if (session.state == CT_DONE || session.state == CT_WAITING_NOTIFY)
        ktimer_rearm(timers_of(session),
                     session.state == CT_DONE ? release_delay : outcome_deadline,
                     ct_session_release_timer, session);
}

int wait_on(ct_session&) {
    LOG_CHECKPOINT();
    return 0;
}

int on_ct_connecting_remote_busy(ct_session& session) {
    call* transferor = std::exchange(session.transferor, nullptr);
    if (!transferor) {
        LOG("no transferor to report to!");
        return 0;
    }
    phone_report_transfer(*transferor, "SIP/2.0 480 Remote Busy\r\n");
    if (transferor->pending_type == pending_role::conference)
        phone_enable_media_conf(*transferor);
    else if (is_current_call(*transferor) && line_of(session).state != LS_HELD)
        phone_enable_media(*transferor);
    return 0;
}

int on_ct_connecting_first_call_end(ct_session& session) {
    if (!session.second_call)
        LOG("no target to give up!");
    phone_hang_up(std::move(session.second_call));
    return 0;
}

void continue_with(line& ln, std::unique_ptr<call> target) {
    ln.call = std::move(target);
    call_mark_connected(*ln.call);
    phone_init_media(*ln.call, sdp_role::offerer,
                     ln.state == LS_HELD ? after_setup::keep_disabled : after_setup::enable);
    line_change_state(ln, LNE_RETRIEVE);
    line_change_state(ln, LNE_REFRESH);
}

// The user has put the transferor aside meanwhile, so its successor waits in its place.
void keep_on_hold(line& ln, std::unique_ptr<call> target) {
    call_mark_connected(*target);
    phone_init_media(*target, sdp_role::offerer, after_setup::keep_disabled);
    target->pending_type = pending_role::held;
    klist_push(ln.pending, std::move(target));
    line_change_state(ln, LNE_REFRESH);
}

// The target's 200 is acknowledged even when there is no one left to report to.
int on_ct_remote_ringing_remote_answer(ct_session& session) {
    line& ln = line_of(session);
    call* transferor = std::exchange(session.transferor, nullptr);
    const bool still_there = transferor && is_on_its_line(*transferor);
    if (still_there)
        phone_report_transfer(*transferor, "SIP/2.0 200 OK\r\n");
    phone_ack(*session.second_call);
    if (!still_there) {
        LOG("no transferor to report to!");
        return 0;
    }
    phone_disable_media(*transferor); // a re-INVITE may have switched it on again
    session.first_call = line_take_call(ln, *transferor);
    (ln.call ? keep_on_hold : continue_with)(ln, std::move(session.second_call));
    return 0;
}

int on_ct_waiting_notify_second_call_end(ct_session& session) {
    session.second_call.reset();
    return 0;
}

int on_ct_waiting_notify_success(ct_session& session) {
    if (!session.first_call)
        LOG("no transferred call to end!");
    phone_hang_up(std::move(session.first_call));
    return 0;
}

bool ring_back(line& ln, std::unique_ptr<call>& returned) {
    if (ln.call)
        return false;
    ln.call = std::move(returned);
    if (line_change_state(ln, LNE_LOCAL_RING))
        return true;
    returned = std::move(ln.call);
    return false;
}

int on_ct_waiting_notify_failed(ct_session& session) {
    line& ln = line_of(session);
    if (!session.first_call)
        LOG("no transferred call to give back!");
    phone_hang_up(std::move(session.second_call));
    // A line that is in use again keeps the call on hold.
    if (session.first_call && !ring_back(ln, session.first_call)) {
        klist_push_back(ln.pending, std::move(session.first_call));
        line_change_state(ln, LNE_REFRESH);
    }
    return 0;
}

// clang-format off
// A first call that its peer has ended is gone by the time its event comes; a second one is
// left to the state it ends in.
const state_ops<ct_session> connecting_op_array = {
    {CTE_REMOTE_RINGING, wait_on,                            CT_REMOTE_RINGING},
    {CTE_REMOTE_BUSY,    on_ct_connecting_remote_busy,       CT_DONE},
    {CTE_REMOTE_ANSWER,  on_ct_remote_ringing_remote_answer, CT_DONE},
    {CTE_FIRST_CALL_END, on_ct_connecting_first_call_end,    CT_DONE},
};

// The NOTIFY may overtake the answer to the REFER.
const state_ops<ct_session> waiting_refer_response_op_array = {
    {CTE_REFER_SUCCESS,  wait_on,                      CT_WAITING_NOTIFY},
    {CTE_REFER_FAILED,   on_ct_waiting_notify_failed,  CT_DONE},
    {CTE_NOTIFY_SUCCESS, on_ct_waiting_notify_success, CT_DONE},
    {CTE_NOTIFY_FAILED,  on_ct_waiting_notify_failed,  CT_DONE},
    {CTE_FIRST_CALL_END, wait_on,                      CT_DONE},
};

const state_ops<ct_session> waiting_notify_op_array = {
    {CTE_NOTIFY_SUCCESS,  on_ct_waiting_notify_success,         CT_DONE},
    {CTE_NOTIFY_FAILED,   on_ct_waiting_notify_failed,          CT_DONE},
    {CTE_FIRST_CALL_END,  wait_on,                              CT_DONE},
    {CTE_SECOND_CALL_END, on_ct_waiting_notify_second_call_end, CT_WAITING_NOTIFY},
    {CTE_REMOTE_BUSY,     on_ct_waiting_notify_second_call_end, CT_DONE},
};

const state_entries<ct_session> ct_session_state_entry = {
    {CT_CONNECTING,             connecting_op_array},
    {CT_REMOTE_RINGING,         connecting_op_array},
    {CT_WAITING_REFER_RESPONSE, waiting_refer_response_op_array},
    {CT_WAITING_NOTIFY,         waiting_notify_op_array},
};
// clang-format on

} // namespace

const state_handle<ct_session> ct_session_states{ct_session_state_entry, schedule_release};

} // namespace sipua
