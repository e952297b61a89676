#include "kit/log.h"
#include "model/link.h"
#include "model/search.h"
#include "session/media_control.h"
#include "session/media_format.h"
#include "session/offer_answer.h"
#include "signalling/call_answers.h"
#include "signalling/invite.h"
#include "signalling/operations.h"
#include "signalling/resend.h"
#include "signalling/sipmsg_call.h"
#include "signalling/transactions.h"

namespace sipua {
namespace {

// Makes our half of the exchange: the answer, or an offer when the peer has sent none.
bool renegotiate(call& c, const std::optional<sdp>& offer) {
    if (!offer) {
        c.remote_sdp.reset();
        c.i_sdp_flag = false;
    }
    auto ours = offer ? call_create_local_sdp(c, *offer) : line_create_sdp_with_call(c);
    if (!ours) {
        LOG("create local sdp error!");
        return false;
    }
    c.local_sdp = std::move(ours);
    return true;
}

bool same_audio(const sdp& a, const sdp& b) {
    const auto here = stream_address(a, "audio");
    const auto there = stream_address(b, "audio");
    return here && there && here->host == there->host && here->port == there->port &&
           get_audio_fmt_from_sdp(a) == get_audio_fmt_from_sdp(b);
}

// The handlers of a resume only switch the channel on, but the peer may be back somewhere else.
void follow_peer(call& c, const std::optional<sdp>& offer) {
    if (!offer || (c.remote_sdp && same_audio(*c.remote_sdp, *offer)))
        return;
    c.remote_sdp = offer;
    phone_init_media(c, sdp_role::answerer, after_setup::keep_disabled);
}

refusal switch_to_fax(call& c) {
    const t38_switch result = phone_reopen_as_t38(c, true);
    if (result != t38_switch::done)
        return result == t38_switch::cannot_open ? status::not_acceptable : status::forbidden;
    line_ui_cmd(line_of(c), "T38");
    phone_enable_media(c);
    return std::nullopt;
}

refusal change_media(call& c, const sdp& offer) {
    c.remote_sdp = offer;
    phone_disable_media(c);
    if (is_t38(line_of(c), offer))
        return switch_to_fax(c);
    phone_init_media(c, sdp_role::answerer);
    line_change_state(line_of(c), LNE_REFRESH);
    return std::nullopt;
}

// None of the handlers that run here ends the call.
refusal resume_or_change(call& c, const std::optional<sdp>& offer) {
    line& ln = line_of(c);
    switch (ln.state) {
    case LS_HELD_ON_DIALING:
        // Its handler sets the media up from the remote SDP, which must be the new one.
        c.remote_sdp = offer;
        line_change_state(ln, LNE_RETRIEVE);
        return std::nullopt;
    case LS_HOLDING:
    case LS_HELD:
    case LS_IDLE:
    case LS_CALL_END:
        follow_peer(c, offer);
        line_change_state(ln, LNE_RETRIEVE);
        return offer && is_t38(ln, *offer) ? change_media(c, *offer) : std::nullopt;
    case LS_DIAL:
        phone_enable_media(c);
        line_change_state(ln, LNE_RETRIEVE);
        // The line is taken by the state that the event has led to.
        return ln.state == LS_CALL_END || ln.state == LS_CONNECTED ? resume_or_change(c, offer)
                                                                   : std::nullopt;
    case LS_CONNECTED:
        return offer ? change_media(c, *offer) : std::nullopt;
    default:
        return std::nullopt;
    }
}

int retrieve_answered_call(line& ln) {
    if (ln.call && ln.state == LS_HELD_ON_REMOTE_RINGING)
        line_change_state(ln, LNE_RETRIEVE);
    return timer_done;
}

// The account of the call's group that owns the number the peer's request names.
const alias* addressed_in_group(const call& c, const osip_message_t& invite) {
    return klist_search_ex(group_of(c).accounts, user_of(invite.req_uri),
                           alias_search_by_dial_digits);
}

bool asks_for_fax_alone(const sdp& offer) {
    return stream_address(offer, "image") && !stream_address(offer, "audio");
}

refusal update_current_call(call& c, osip_transaction_t& transaction,
                            const osip_message_t& invite) {
    line& ln = line_of(c);
    const alias* addressed = addressed_in_group(c, invite);
    const auto [offer, broken] = get_sdp(invite);
    if (!broken)
        phone_send_response(transaction,
                            build_invite_response(c, invite, status::trying, addressed));
    // The call goes on as it was (RFC 3261, section 14.1), so the fax can still pass as audio.
    if (offer && !ln.t38 && asks_for_fax_alone(*offer))
        return status::not_acceptable;
    if (broken || !renegotiate(c, offer)) {
        line_change_state(ln, LNE_RETRIEVE_FAIL);
        return broken ? status::bad_request : status::not_acceptable;
    }
    // A call held while it rang is taken back only once the peer has its 200.
    const bool retrieves_after_answer =
        ln.state == LS_HELD_ON_REMOTE_RINGING && !(offer && is_hold(*offer));
    if (offer && is_hold(*offer)) {
        line_change_state(ln, LNE_HELD);
    } else if (retrieves_after_answer) {
        c.remote_sdp = offer;
    } else if (const refusal code = resume_or_change(c, offer)) {
        // No T.38 channel could be had, and the audio went with the session that it replaced.
        phone_send_status(transaction, *code);
        break_off_call(c, LNE_RETRIEVE_FAIL);
        return std::nullopt;
    }

    sip_message response = build_invite_response(c, invite, status::ok, addressed);
    if (c.local_sdp && (offer || !gi_link_test))
        set_sdp(*response, *c.local_sdp);
    phone_send_response(transaction, std::move(response));
    rerecv_store_invite(phone_of(c), invite);
    // The handler's ACK goes out at once, and the stack sends the 200 only when this returns.
    if (retrieves_after_answer)
        ktimer_set(timers_of(ln), 0ms, retrieve_answered_call, ln);
    return std::nullopt;
}

// The peer of a call that we hold may resume it, as long as the line has no other.
refusal update_held_call(call& c, osip_transaction_t& transaction, const osip_message_t& invite) {
    line& ln = line_of(c);
    if (ln.call) {
        LOG("can not reinvite pending call!");
        return status::forbidden;
    }
    const line_state before = ln.state;
    ln.call = klist_take(ln.pending, &c);
    c.inv_trans = &transaction;
    LOG("have pending call");
    const refusal code = update_current_call(c, transaction, invite);
    if (ln.call && ln.state == before)
        klist_push(ln.pending, std::move(ln.call)); // the line had no use for it: it is still held
    return code;
}

} // namespace

refusal reinvite_process(call& c, osip_transaction_t& transaction, const osip_message_t& invite) {
    // RFC 3261, section 14.2. A 200 would answer a call that nobody has picked up.
    if (c.stage != call_stage::answered)
        return status::server_error;
    get_remote_party_outband_dtmf_type(invite, c);
    return is_current_call(c) ? update_current_call(c, transaction, invite)
                              : update_held_call(c, transaction, invite);
}

} // namespace sipua
