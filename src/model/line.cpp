#include "model/line.h"

#include "model/phone.h"

namespace sipua {
namespace {

bool is_idle(const line& ln) {
    return ln.state == LS_IDLE || ln.state == LS_IDLE_IN_HELD;
}

} // namespace

line::line(group& owner, int line_id)
    : obj_header(type, &owner), id(line_id),
      state(reports_registry_failure() ? LS_START_IN_PROGRESS : LS_IDLE_ERROR) {}

line::~line() {
    // While the line is still whole, because a call uses it as it ends.
    klist_empty(ct_sessions);
    klist_empty(pending);
    call.reset();
    ktimer_forget(timers_of(*this), this);
}

bool line_change_state(line& ln, line_event event) {
    return state_proc_event(*line_state_handle, event, ln);
}

void line_end_call(line& ln, line_event event) {
    const call* ending = ln.call.get();
    line_change_state(ln, event);
    if (ln.call.get() == ending)
        ln.call.reset();
}

std::unique_ptr<call> line_take_call(line& ln, const call& c) {
    return ln.call.get() == &c ? std::move(ln.call) : klist_take(ln.pending, &c);
}

std::vector<call*> line_calls(const line& ln) {
    std::vector<call*> calls;
    if (ln.call)
        calls.push_back(ln.call.get());
    for (call& pending : ln.pending)
        calls.push_back(&pending);
    return calls;
}

std::vector<call*> line_all_calls(const line& ln) {
    std::vector<call*> calls = line_calls(ln);
    for (const ct_session& session : ln.ct_sessions)
        calls.insert(calls.end(), {session.first_call.get(), session.second_call.get()});
    std::erase(calls, nullptr);
    return calls;
}

int line_search_idle(const line& ln) {
    return match_if(is_idle(ln) || (gi_user_type == 2 && ln.state == LS_DIAL));
}

int line_search_error_idle(const line& ln) {
    return match_if(ln.state == LS_IDLE || ln.state == LS_IDLE_ERROR);
}

int match_idle_line_by_id(const line& ln, int64_t id) {
    return match_if(ln.id == id && is_idle(ln));
}

int line_search_dialog_uas(const line& ln, const osip_message_t& request) {
    return match_if(ln.call && call_dialog_uas_cmp(*ln.call, request) == 0);
}

line& line_search_min_pending(const klist<line>& lines) {
    return **std::ranges::min_element(lines.items, {}, [](auto& ln) { return ln->pending.size(); });
}

std::string line_get_user_name(const line& ln) {
    if (!ln.call || !ln.call->dialog)
        return ln.dial;
    return ln.call->rpid_name.empty() ? call_get_user_name(*ln.call) : ln.call->rpid_name;
}

std::string line_get_display_name(const line& ln) {
    return ln.call ? call_get_display_name(*ln.call) : "";
}

std::optional<int> get_line_id(const line& ln) {
    int digit = -1;
    if (gi_mul_svr && ln.alias)
        digit = selecting_digit(*ln.alias);
    else if (!gi_mul_svr && gi_mul_num && ln.call && ln.call->contact)
        digit = selecting_digit(*ln.call->contact);
    return digit < 0 ? std::nullopt : std::optional(digit);
}

} // namespace sipua
