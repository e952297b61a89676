// A call transfer by REFER, followed from either side until it has ended.
// Its state table is in control/; signalling only raises its events.
#pragma once

#include "kit/state.h"
#include "model/call.h"

namespace sipua {

enum ct_state {
    CT_DONE = 1,
    CT_WAITING_REFER_RESPONSE = 2,
    CT_WAITING_NOTIFY = 3,
    CT_REMOTE_RINGING = 5,
    CT_CONNECTING = 6,
};

enum ct_event {
    CTE_REFER_SUCCESS,
    CTE_REFER_FAILED,
    CTE_REMOTE_RINGING,
    CTE_REMOTE_BUSY,
    CTE_REMOTE_ANSWER,
    CTE_FIRST_CALL_END,
    CTE_SECOND_CALL_END,
    CTE_NOTIFY_SUCCESS,
    CTE_NOTIFY_FAILED,
};

enum class ct_side {
    transferring, // we sent the REFER
    referred      // we got it, and call its target
};

struct ct_session : obj_header {
    using state_type = ct_state;
    using event_type = ct_event;
    static constexpr std::string_view type = "ct_session";
    ct_session(line& owner, ct_side our_side);
    ~ct_session();

    const ct_side side;
    ct_state state;

    // The call in whose dialog the REFER travels. On the referred side the line keeps that call
    // until the target has answered; meanwhile it is only known here, as `transferor`.
    std::unique_ptr<call> first_call;
    call* transferor = nullptr;

    // The consultation call of an attended transfer, or our call to the target.
    std::unique_ptr<call> second_call;
};

// Set once at start-up.
inline const state_handle<ct_session>* ct_session_state_handle = nullptr;

// A new session on the line's list.
ct_session& ct_session_create(line& ln, ct_side side);

line& line_of(const ct_session& session);

void ct_session_raise(ct_session& session, ct_event event);

// For a call that is being destroyed: if it was the transferor's, the transfer is called off.
void ct_session_forget_call(ct_session& session, const call& ending);

int ct_session_cmp_call(const ct_session& session, const call& c);

} // namespace sipua
