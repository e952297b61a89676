#include "signalling/requests.h"

#include <ctime>

#include "kit/log.h"
#include "model/link.h"
#include "model/search.h"
#include "osip/wire.h"
#include "signalling/invite.h"
#include "signalling/operations.h"
#include "signalling/sipmsg.h"
#include "signalling/subscription.h"
#include "signalling/text_message.h"
#include "signalling/transactions.h"

namespace sipua {
namespace {

constexpr size_t telephone_event_size = 4;

sip_message start_response(const osip_transaction_t& transaction, int code) {
    return build_response_msg(*transaction.orig_request, phone_of(transaction), code);
}

// With the request's own To, whether or not that has a tag.
void answer(osip_transaction_t& transaction, int code) {
    phone_send_response(transaction, start_response(transaction, code));
}

seconds local_time_offset() {
    const auto now = static_cast<time_t>(wall_clock());
    tm local{};
    return seconds(::localtime_r(&now, &local) ? local.tm_gmtoff : 0);
}

call* call_of(const osip_transaction_t& transaction) {
    return phone_search_call_by_dialog_uas(phone_of(transaction), *transaction.orig_request);
}

// The session decides what becomes of its second call; the first one is over.
void end_in_session(call& c) {
    ct_session& session = *phone_search_ct_session_by_call(c);
    if (session.first_call.get() != &c) {
        ct_session_raise(session, CTE_SECOND_CALL_END);
        return;
    }
    ct_session_raise(session, CTE_FIRST_CALL_END);
    session.first_call.reset();
}

// While the line is HOLDING, its handler wants the call still there, to report it.
void end_pending_call(call& c) {
    line& ln = line_of(c);
    // It was the one to be transferred, and a call that waits later must not go in its place.
    if (klist_first(ln.pending) == &c)
        ln.transfer = call_purpose::ordinary;
    c.ended_by_peer = true;
    call_close_media(c);
    if (ln.state != LS_HOLDING)
        line_take_call(ln, c);
    line_change_state(ln, LNE_REFRESH);
    klist_delete_ex(ln.pending, true, call_ended_cmp);
}

// The standard dialect records it only for a number of the group that the caller's own number
// leads to, or else of the first group.
void record_missed_call(const call& waiting, const osip_message_t& cancel) {
    const phone& ph = phone_of(waiting);
    const group* grp = phone_search_group_by_number(ph, call_get_user_name(waiting));
    const alias* account = klist_search_ex((grp ? *grp : *ph.groups.begin()).accounts,
                                           user_of(cancel.req_uri), alias_search_by_dial_digits);
    line& ln = line_of(waiting);
    const call_record record = record_of(waiting);
    if (account)
        say(ln, ui_dialect::standard,
            {build_cdr_1(record,
                         gi_mul_svr ? std::optional(selecting_digit(*account)) : std::nullopt)});
    say(ln, ui_dialect::ccp, {build_cdr(record)});
}

void drop_waiting_call(call& waiting, const osip_message_t& cancel) {
    line& ln = line_of(waiting);
    record_missed_call(waiting, cancel);
    line_take_call(ln, waiting);
    line_change_state(ln, LNE_REFRESH);
}

// A CANCEL or BYE from the peer. The INVITE that it ends is answered first (RFC 3261, 15.1.2).
void end_by_peer(call& c, const osip_message_t& request) {
    const bool cancelled = is_request(request, "CANCEL");
    const bool unanswered_outgoing = c.outgoing && c.stage != call_stage::answered;
    if (call_awaits_our_answer(c))
        phone_terminate(c);
    if (is_current_call(c) && unanswered_outgoing)
        line_change_state(line_of(c), LNE_CALL_END); // the INVITE's own end releases the call
    else if (is_current_call(c))
        line_end_call(line_of(c), LNE_CALL_END);
    else if (!is_on_its_line(c))
        end_in_session(c);
    else if (cancelled)
        drop_waiting_call(c, request);
    else
        end_pending_call(c);
}

std::optional<std::string> parse_info_line(std::string_view row) {
    const auto value_after = [&](char mark) { return blank_controls(trim_left(after(row, mark))); };
    if (istarts_with(row, "signal") && !value_after('=').empty())
        return "DTMF " + value_after('=');
    if (istarts_with(row, "calling-number") && !value_after(':').empty())
        return "SCRI " + value_after(':') + " pending";
    if (istarts_with(row, "stop CallWaitingTone"))
        return "SCRI";
    return std::nullopt;
}

std::optional<std::string> info_text(const osip_message_t& info) {
    const std::string_view body = body_of(info).value_or("");
    if (!istarts_with(media_type_text(info.content_type), "audio/telephone-event"))
        return parse_sip_body(body);
    if (body.size() < telephone_event_size)
        return std::nullopt;
    LOG("should generate DTMF!");
    return strfmt("DTMF %d", as_bytes(body)[0]);
}

// The transfer in one of whose calls the NOTIFY has come.
ct_session* session_in_dialog(const call* c) {
    if (!c)
        return nullptr;
    ct_session* session = phone_search_ct_session_by_call(*c);
    return session ? session : search_referral_by(*c);
}

void process_transfer_report(const osip_transaction_t& transaction, const osip_message_t& notify) {
    const call* reporting = call_of(transaction);
    ct_session* session = session_in_dialog(reporting);
    if (!session) {
        LOG("no transfer session found!");
        return;
    }
    // When we are the one transferred, the outcome is ours to report.
    if (session->side == ct_side::referred)
        return;
    LOG("NOTIFY method find ct_session!");
    if (session->first_call.get() != reporting)
        return;
    LOG("NOTIFY method match dialog!");
    const auto body = body_of(notify);
    if (!body) {
        LOG("no body!");
        return;
    }
    const int code = parse_sipfrag_status(*body).value_or(0);
    if (code == status::ok) {
        LOG("status code is 200! transfer success!");
        ct_session_raise(*session, CTE_NOTIFY_SUCCESS);
    } else if (status::is_client_error(code)) {
        LOG("status code is 4xx! transfer failed!");
        ct_session_raise(*session, CTE_NOTIFY_FAILED);
    }
}

bool refer_process(const osip_transaction_t& transaction, const osip_message_t& request) {
    const call* referred = call_of(transaction);
    const auto target = find_header(request, "Refer-To");
    if (!referred)
        LOG("no call found, reject it!");
    // Before it is picked up, a caller could otherwise have us call anyone.
    else if (!is_current_call(*referred) || referred->stage != call_stage::answered)
        LOG("Bad, not for current call. reject it!");
    else if (!target)
        LOG("no refer-to header, reject it!");
    else if (!phone_transfer_invite(line_of(*referred), *target))
        LOG("build transfer invite error!");
    else
        return true;
    return false;
}

} // namespace

void nist_cancel_received(osip_transaction_t& transaction, osip_message_t& request) {
    call* cancelled = call_of(transaction);
    answer(transaction, cancelled ? status::ok : status::no_such_call);
    // One that has crossed our 200 has no effect (RFC 3261, section 9.2).
    if (cancelled && call_awaits_our_answer(*cancelled))
        end_by_peer(*cancelled, request);
}

void nist_bye_received(osip_transaction_t& transaction, osip_message_t& request) {
    call* ended = call_of(transaction);
    answer(transaction, ended || gi_pmode == 1 ? status::ok : status::no_such_call);
    if (ended)
        end_by_peer(*ended, request);
}

void nist_info_received(osip_transaction_t& transaction, osip_message_t& request) {
    const call* informed = call_of(transaction);
    if (!informed || !is_on_its_line(*informed)) {
        answer(transaction, status::no_such_call);
        return;
    }
    if (const auto text = info_text(request))
        line_ui_cmd(line_of(*informed), *text);
    answer(transaction, status::ok);
}

void nist_options_received(osip_transaction_t& transaction, osip_message_t& request) {
    const alias* account = addressed_account(phone_of(transaction), request);
    if (!account) {
        phone_send_status(transaction, user_of(request.req_uri).empty() ? status::bad_request
                                                                        : status::not_found);
        return;
    }
    sip_message response = start_response(transaction, status::ok);
    ensure_to_tag(*response);
    set_contact(*response, group_of(*account));
    add_header(*response, "Allow", allowed_methods);
    phone_send_response(transaction, std::move(response));
}

void nist_notify_received(osip_transaction_t& transaction, osip_message_t& request) {
    // RFC 3515 lets the event carry parameters, as in "refer;id=7".
    const std::string header = find_header(request, "Event").value_or("");
    const std::string_view event = trim(before(header, ';'));
    if (iequals(event, "message-summary")) {
        LOG("event is message-summary");
        sip_message response = start_response(transaction, status::ok);
        add_date(*response, local_time_offset());
        phone_send_response(transaction, std::move(response));
        if (!process_notify_for_message_summary(phone_of(transaction), request))
            LOG("event is not refer");
    } else if (iequals(event, "refer")) {
        LOG("event is refer");
        phone_send_status(transaction, status::ok);
        process_transfer_report(transaction, request);
    } else {
        LOG("event is not refer");
    }
}

void nist_unknown_request_received(osip_transaction_t& transaction, osip_message_t& request) {
    const std::string method = method_of(request);
    if (method.starts_with("REFER"))
        phone_send_status(transaction, refer_process(transaction, request) ? status::accepted
                                                                           : status::bad_request);
    else if (method.starts_with("MESSAGE"))
        phone_send_status(transaction, message_process(phone_of(transaction), request)
                                           ? status::ok
                                           : status::bad_request);
}

std::optional<std::string> parse_sip_body(std::string_view body) {
    // Only the first line may go without its CR.
    do {
        if (auto text = parse_info_line(before(body, '\r')))
            return text;
        body = after(body, '\r');
        body.remove_prefix(body.starts_with('\n') ? 1 : 0);
    } while (contains(body, "\r"));
    return std::nullopt;
}

} // namespace sipua
