#include "model/ct_session.h"

#include "model/phone.h"

namespace sipua {
namespace {

int transferor_gone_timer(ct_session& session) {
    ct_session_raise(session, CTE_FIRST_CALL_END);
    return timer_done;
}

} // namespace

ct_session::ct_session(line& owner, ct_side our_side)
    : obj_header(type, &owner), side(our_side),
      state(our_side == ct_side::referred ? CT_CONNECTING : CT_WAITING_REFER_RESPONSE) {}

ct_session::~ct_session() {
    ktimer_forget(timers_of(*this), this);
}

ct_session& ct_session_create(line& ln, ct_side side) {
    return *klist_push_back(ln.ct_sessions, std::make_unique<ct_session>(ln, side));
}

line& line_of(const ct_session& session) {
    return owner_of<line>(session);
}

void ct_session_raise(ct_session& session, ct_event event) {
    state_proc_event(*ct_session_state_handle, event, session);
}

void ct_session_forget_call(ct_session& session, const call& ending) {
    if (session.transferor != &ending)
        return;
    session.transferor = nullptr;
    ktimer_set(timers_of(session), 0ms, transferor_gone_timer, session);
}

int ct_session_cmp_call(const ct_session& session, const call& c) {
    return match_if(session.first_call.get() == &c || session.second_call.get() == &c);
}

} // namespace sipua
