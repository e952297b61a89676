#include "signalling/call_answers.h"

#include "kit/log.h"
#include "model/search.h"
#include "session/media_control.h"
#include "session/offer_answer.h"
#include "signalling/digest.h"
#include "signalling/operations.h"
#include "signalling/registration.h"
#include "signalling/sipmsg_call.h"
#include "signalling/transactions.h"

namespace sipua {
namespace {

constexpr int max_challenges = 5;
constexpr int max_redirects = 5;

// An answer to the first INVITE finds its line, or its transfer session, without a word.
call* call_of_invite(const osip_transaction_t& transaction) {
    return phone_find_call_by_inv_trans(phone_of(transaction), transaction);
}

call* call_of_reinvite(const osip_transaction_t& transaction) {
    return phone_search_call_by_reinv_trans(phone_of(transaction), transaction);
}

// A transfer session's call is redirected nowhere, but it must still be found.
call* call_of_redirect(const osip_transaction_t& transaction) {
    const phone& ph = phone_of(transaction);
    call* placed = phone_search_call_by_inv_trans(ph, transaction);
    return placed ? placed : phone_find_call_by_inv_trans(ph, transaction);
}

bool update_dialog(call& c, osip_message_t& response) {
    if (!c.dialog)
        c.dialog = make_caller_dialog(response);
    if (!c.dialog) {
        LOG("dialog init failed");
        return false;
    }
    dialog_update_as_uac(*c.dialog, response);
    return true;
}

bool confirm_dialog(call& c, osip_message_t& response) {
    if (!update_dialog(c, response))
        return false;
    if (!phone_search_ct_session_by_call(c))
        LOG("update tag!");
    sipmsg_dialog_update_tag_as_uac(*c.dialog, response);
    c.ack_cseq = cseq_of(response);
    c.stage = call_stage::answered;
    return true;
}

// Tells whoever placed the call that it has come to nothing, and releases it. A line hears of it
// once the media is closed, a transfer session before.
void fail_call(call& c, line_event event) {
    ct_session* session = is_current_call(c) ? nullptr : phone_search_ct_session_by_call(c);
    if (session && session->second_call.get() == &c) {
        ct_session_raise(*session, CTE_REMOTE_BUSY);
        // The session may have ended the call itself.
        if (session->second_call.get() == &c) {
            call_close_media(c);
            session->second_call.reset();
        }
        return;
    }
    call_close_media(c);
    if (is_current_call(c))
        line_end_call(line_of(c), event);
}

// A 180 or 183 of a transfer target, known by the dialog of an earlier one, else by its INVITE:
// then the dialog is made from this answer, which may come from another branch of a fork.
bool on_target_alerting(const osip_transaction_t& transaction, osip_message_t& response) {
    const phone& ph = phone_of(transaction);
    ct_session* session = phone_search_ct_session_by_dialog_uac(ph, response);
    if (!session) {
        LOG("Can not find session by dialog uac!");
        const call* placed = call_of_invite(transaction);
        session = placed ? phone_search_ct_session_by_call(*placed) : nullptr;
        if (!session)
            return false;
        LOG("init dialog!");
        if (session->second_call)
            session->second_call->dialog.reset();
    }
    if (!session->second_call || update_dialog(*session->second_call, response))
        ct_session_raise(*session, CTE_REMOTE_RINGING);
    return true;
}

void on_early_answer(call& c, osip_message_t& response) {
    if (response.status_code == status::ringing && !body_of(response)) {
        if (update_dialog(c, response))
            line_change_state(line_of(c), LNE_REMOTE_RINGING);
        return;
    }
    const received_sdp early = get_sdp(response);
    if (early.description && update_dialog(c, response)) {
        c.ack_cseq = static_cast<uint32_t>(c.dialog->local_cseq);
        c.remote_sdp = early.description;
        line_change_state(line_of(c), LNE_REMOTE_IN_PROG);
    } else if (!early.description) {
        LOG("%s", early.broken        ? "sdp error!"
                  : body_of(response) ? "no sdp in message!"
                                      : "no body in message!");
    }
}

// The handlers send the ACK. A state without a row for an answer that holds goes there in two
// steps.
void report_answer(line& ln, bool held) {
    if (held && line_change_state(ln, LNE_HELD))
        return;
    line_change_state(ln, LNE_REMOTE_ANSWER);
    if (held)
        line_change_state(ln, LNE_HELD);
}

void on_answer(call& c, const osip_transaction_t& transaction, osip_message_t& response) {
    if (!confirm_dialog(c, response))
        return;
    ct_session* session = phone_search_ct_session_by_call(c);
    if (const received_sdp answer = get_sdp(response); answer.description)
        c.remote_sdp = answer.description;
    else if (answer.broken)
        LOG("parse sdp message error!");
    else if (!c.remote_sdp)
        LOG("%s", session ? "no body!" : "no body");
    if (!c.remote_sdp) {
        phone_ack(c);
        phone_send_bye(c);
        fail_call(c, LNE_REMOTE_BUSY);
    } else if (session) {
        ct_session_raise(*session, CTE_REMOTE_ANSWER);
    } else {
        const bool held = is_hold(*c.remote_sdp);
        get_remote_party_outband_dtmf_type(response, c);
        report_answer(line_of(c), held);
        // The INVITE is done with, whatever the event has left of its call.
        if (call* answered = call_of_invite(transaction)) {
            answered->inv_trans = nullptr;
            answered->inv_request = nullptr;
        }
    }
}

void on_reinvite_failed(call& c) {
    if (!is_current_call(c))
        return;
    call_close_media(c);
    break_off_call(c, LNE_REINVITE_FAIL);
}

void on_reinvite_accepted(call& c, const osip_message_t& response) {
    LOG("200 response for re-INVITE");
    c.ack_cseq = cseq_of(response);
    phone_ack(c);
    c.reinv_trans = nullptr;
    if (!c.t38)
        return;
    c.audio_sdp.reset();
    const received_sdp answer = get_sdp(response);
    if (!answer.description) {
        LOG("no body");
        return;
    }
    c.remote_sdp = answer.description;
    // A failed switch has taken the audio with it.
    if (phone_reopen_as_t38(c, false) == t38_switch::done)
        phone_enable_media(c);
    else
        on_reinvite_failed(c);
}

// The 200 has crossed our CANCEL, BYE or next re-INVITE. The peer still needs its ACK, and must
// not be left in a call that we no longer have (RFC 3261, section 15).
void on_unwanted_answer(osip_transaction_t& transaction, osip_message_t& response) {
    LOG("something very wrong!");
    const phone& ph = phone_of(transaction);
    const osip_message_t& invite = *transaction.orig_request;
    if (call* owner = phone_search_call_by_dialog_uac(ph, response)) {
        owner->ack_cseq = cseq_of(response);
        phone_ack(*owner);
        return;
    }
    const std::string user = user_of(item_at<osip_contact_t>(invite.contacts, 0));
    const alias* account = phone_search_alias_by_number(ph, user);
    const group& grp = account ? group_of(*account) : *ph.groups.begin();
    call stray(first_line(grp));
    stray.of_line = false;
    if (account)
        call_use_number(stray, get_contact_by_dial_digits(*account, user));
    if (confirm_dialog(stray, response) && phone_ack(stray) && tag_of(invite.to).empty())
        phone_send_bye(stray);
}

bool may_answer_challenge(call& c, const osip_message_t& response) {
    if (!status::is_challenge(response.status_code))
        return false;
    if (!c.contact)
        LOG("can not get contact");
    return c.contact && c.inv_auth_count++ < max_challenges;
}

bool resend_invite(call& c, const osip_transaction_t& challenged, const osip_message_t& response) {
    const osip_message_t& invite = *challenged.orig_request;
    const bool to_proxy = phone_search_alias_by_inv_transaction(phone_of(c), challenged) != nullptr;
    if (!to_proxy && !get_registered_alias(group_of(c))) {
        LOG("No alias found!");
        return false;
    }
    const sip_uri target =
        to_proxy ? make_uri(user_of(invite.to), c.alias->proxy) : clone_uri(invite.to->url);
    sip_message again = target ? build_invite_msg(c, *target, &invite) : nullptr;
    if (!again) {
        LOG("build invite msg error!");
        return false;
    }
    if (!phone_send_invite(c, std::move(again), &response))
        return false;
    LOG("old trans(%p),new trans(%p)", static_cast<const void*>(&challenged),
        static_cast<const void*>(c.inv_trans));
    c.dialog.reset();
    c.stage = call_stage::calling;
    return true;
}

bool resend_reinvite(call& c, const osip_transaction_t& challenged,
                     const osip_message_t& response) {
    sip_message request = rebuild_reinvite_msg(c, *challenged.orig_request);
    if (!request || !answer_challenge(*request, *c.contact, &c, response))
        return false;
    c.reinv_trans = phone_send_request(phone_of(c), std::move(request));
    return c.reinv_trans != nullptr;
}

// A fax that may not use T.38 can still pass as audio.
void withdraw_t38_offer(call& c) {
    if (!c.t38 || !c.audio_sdp)
        return;
    c.t38 = false;
    c.local_sdp = std::exchange(c.audio_sdp, std::nullopt);
    if (is_current_call(c))
        phone_enable_media(c);
}

// The call goes on as it was.
void on_reinvite_not_acceptable(call& c) {
    withdraw_t38_offer(c);
    if (is_on_its_line(c))
        line_change_state(line_of(c), LNE_INVITE_FAIL);
}

} // namespace

void break_off_call(call& c, line_event event) {
    line& ln = line_of(c);
    if (line_change_state(ln, event))
        return;
    // The state has no row for it, and both ends must still learn that the call is over.
    phone_send_bye(c);
    line_end_call(ln, LNE_CALL_END);
}

void ict_status_1xx_received(osip_transaction_t& transaction, osip_message_t& response) {
    const int code = response.status_code;
    call* placed = call_of_invite(transaction);
    if (placed && code != status::trying)
        placed->stage = call_stage::alerting;
    const bool alerts = code == status::ringing || code == status::session_progress;
    if (alerts && on_target_alerting(transaction, response))
        return;
    // A line's current call, by its INVITE, or by a dialog that the answer belongs to, whatever
    // request it answers.
    call* by_invite = placed && is_current_call(*placed) ? placed : nullptr;
    call* in_dialog = phone_search_call_by_dialog_uac(phone_of(transaction), response);
    if (in_dialog && !is_current_call(*in_dialog))
        in_dialog = nullptr;
    if (!by_invite && !in_dialog) {
        LOG("something wrong!");
        return;
    }
    if (code == status::trying)
        LOG("status code is %d", code);
    else if (alerts)
        on_early_answer(in_dialog ? *in_dialog : *by_invite, response);
}

void ict_status_2xx_received(osip_transaction_t& transaction, osip_message_t& response) {
    if (response.status_code != status::ok)
        return;
    if (call* placed = call_of_invite(transaction))
        on_answer(*placed, transaction, response);
    else if (call* changed = call_of_reinvite(transaction))
        on_reinvite_accepted(*changed, response);
    else
        on_unwanted_answer(transaction, response);
}

// The transaction acknowledges the answer itself; the call's dialog, if the call has one by now,
// is acknowledged as well.
void ict_status_3xx_received(osip_transaction_t& transaction, osip_message_t& response) {
    if (response.status_code != status::moved_temporarily)
        return;
    call* placed = call_of_redirect(transaction);
    if (!placed)
        return;
    phone_ack(*placed);
    line& ln = line_of(*placed);
    const auto* target = item_at<osip_contact_t>(response.contacts, 0);
    if (!target || !is_current_call(*placed) || placed->redirects >= max_redirects)
        fail_call(*placed, LNE_REMOTE_BUSY);
    else if (!phone_redirect(ln, *target))
        line_change_state(ln, LNE_REMOTE_BUSY);
}

void ict_status_4xx_received(osip_transaction_t& transaction, osip_message_t& response) {
    if (call* placed = call_of_invite(transaction)) {
        if (may_answer_challenge(*placed, response) &&
            resend_invite(*placed, transaction, response))
            return;
        line_of(*placed).fail_code = response.status_code;
        fail_call(*placed, LNE_REMOTE_BUSY);
    } else if (call* changed = call_of_reinvite(transaction)) {
        if (may_answer_challenge(*changed, response) &&
            resend_reinvite(*changed, transaction, response))
            return;
        if (response.status_code == status::not_acceptable_here) {
            on_reinvite_not_acceptable(*changed);
        } else {
            line_of(*changed).fail_code = response.status_code;
            on_reinvite_failed(*changed);
        }
    }
}

void ict_status_err_received(osip_transaction_t& transaction, osip_message_t&) {
    if (call* placed = call_of_invite(transaction))
        fail_call(*placed, LNE_REMOTE_BUSY);
    else if (call* changed = call_of_reinvite(transaction))
        on_reinvite_failed(*changed);
}

void invite_ended(osip_transaction_t& transaction) {
    const phone& ph = phone_of(transaction);
    // Our answer has made the dialog of a call that comes in, so nothing of it has failed here.
    if (transaction.ctx_type == IST) {
        if (!phone_search_line_call_by_transaction(ph, transaction))
            LOG("line not found!");
        return;
    }
    if (call* changed = phone_find_call_by_reinv_trans(ph, transaction))
        withdraw_t38_offer(*changed);
    call* placed = call_of_invite(transaction);
    // A transfer's call is no line's current call, but it fails all the same.
    if (!placed || !is_current_call(*placed))
        LOG("line not found!");
    if (!placed || placed->stage == call_stage::answered)
        return;
    const group& grp = group_of(*placed);
    const bool server_is_silent = is_current_call(*placed) && !placed->dialog;
    fail_call(*placed, LNE_TIMEOUT);
    if (server_is_silent)
        group_doubt_registration(grp);
}

void refer_answered(const osip_transaction_t& transaction, bool accepted) {
    const call* referred =
        phone_search_call_by_dialog_uac(phone_of(transaction), *transaction.orig_request);
    if (ct_session* session = search_transfer_of(referred))
        ct_session_raise(*session, accepted ? CTE_REFER_SUCCESS : CTE_REFER_FAILED);
    else if (referred && is_current_call(*referred))
        line_change_state(line_of(*referred), accepted ? LNE_SUCCESS : LNE_FAIL);
}

void bye_challenged(const osip_transaction_t& transaction, const osip_message_t& response) {
    phone& ph = phone_of(transaction);
    const osip_message_t& bye = *transaction.orig_request;
    if (osip_list_size(&bye.authorizations) + osip_list_size(&bye.proxy_authorizations) > 0)
        return;
    // An account remembers only its last BYE, and hanging up on a conference sends two.
    const std::string user = user_of(bye.from);
    const alias* account = phone_search_alias_by_bye_transaction(ph, transaction);
    if (account || (account = phone_search_alias_by_number(ph, user)))
        phone_send_request(
            ph, build_bye_msg_with_auth(bye, response, get_contact_by_dial_digits(*account, user)));
}

} // namespace sipua
