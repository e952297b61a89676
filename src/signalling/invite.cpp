#include "signalling/invite.h"

#include "kit/log.h"
#include "model/link.h"
#include "model/search.h"
#include "session/media_control.h"
#include "session/offer_answer.h"
#include "signalling/operations.h"
#include "signalling/sipmsg_call.h"
#include "signalling/transactions.h"

namespace sipua {
namespace {

constexpr size_t longest_remote_party_id = 127;

// `port` is the Request-URI's parameter, by which a caller asks for one line.
line* choose_free_line(const group& grp, const std::optional<std::string>& port) {
    if (port)
        return klist_search_ex(grp.lines, to_unsigned(*port), match_idle_line_by_id);
    line* preferred = klist_search_ex(grp.lines, gi_default_line, match_idle_line_by_id);
    return preferred ? preferred : klist_search_ex(grp.lines, line_search_idle);
}

const alias* forwarding_account(const group& grp, std::string_view user, bool busy) {
    const alias* account = klist_search_ex(grp.accounts, user, alias_forward_cmp);
    const forwarding type = account ? account->forward_type : forwarding::off;
    if (type == forwarding::unconditional)
        LOG("unconditional forward!");
    else if (busy && (type == forwarding::busy || type == forwarding::busy_or_no_answer))
        LOG(" busy forward!");
    else
        return nullptr;
    return account;
}

void get_remote_party_id(const osip_message_t& invite, call& c) {
    const std::string party =
        cut(find_header(invite, "Remote-Party-ID").value_or(""), longest_remote_party_id);
    c.rpid_name = blank_controls(before(trim_left(after(party, '"')), '"'));
}

// The cadence that the first Call-Info asks for, as in "<3>"; none without one. The alerting has
// set the line back to the first cadence.
std::optional<int> ring_cadence(const osip_message_t& invite) {
    const auto* info = item_at<osip_call_info_t>(invite.call_infos, 0);
    if (!info)
        return std::nullopt;
    const std::string text = text_of(info->element);
    const int cadence = to_int(contains(text, "<") ? after(text, '<') : text);
    return cadence != 0 ? cadence : 1;
}

// A caller behind our own public address is on our side of the NAT, so the server says nothing
// about the way to it.
endpoint media_direction(const phone& ph, const std::optional<sdp>& offer) {
    const bool is_neighbour =
        offer && !offer->address.empty() && ph.client_address.starts_with(offer->address);
    return {is_neighbour ? 0 : ph.server_address.ip, ph.server_address.port};
}

refusal prepare_media(call& c, const osip_message_t& invite) {
    const auto [offer, broken] = get_sdp(invite);
    if (!call_open_media(c, media_direction(phone_of(c), offer)))
        return status::not_acceptable;
    if (broken)
        return status::bad_request;
    if (offer)
        c.dtmf_pt = get_sdp_payload_type(*offer, "audio").value_or(c.dtmf_pt);
    c.remote_sdp = offer;
    c.i_sdp_flag = offer.has_value();
    c.local_sdp = offer ? call_create_local_sdp(c, *offer) : line_create_sdp_with_call(c);
    if (c.local_sdp)
        return std::nullopt;
    LOG("create local sdp error!");
    return status::not_acceptable;
}

// The 100, which makes the dialog, and the 180 or 183. False when no dialog can be made: then
// nothing is sent, and the caller's INVITE is left to time out.
bool start_alerting(call& c, osip_transaction_t& transaction, osip_message_t& invite, bool waits) {
    sip_message trying = build_invite_response(c, invite, status::trying, c.alias);
    c.dialog = make_callee_dialog(invite, *trying);
    if (!c.dialog) {
        LOG("dialog init error!");
        return false;
    }
    phone_send_response(transaction, std::move(trying));

    sip_message ringing = build_invite_response(
        c, invite, gi_early_media ? status::session_progress : status::ringing, c.alias);
    if (gi_early_media && c.local_sdp) {
        set_sdp(*ringing, *c.local_sdp);
        // A caller who waits must not hear the conversation that is going on.
        phone_init_media(c, sdp_role::answerer,
                         waits ? after_setup::keep_disabled : after_setup::enable);
    }
    phone_send_response(transaction, std::move(ringing));
    c.inv_trans = &transaction;
    c.stage = call_stage::alerting;
    line_of(c).ring = 1;
    return true;
}

void make_current(line& ln, std::unique_ptr<call> incoming) {
    ln.call = std::move(incoming);
    ln.alias = ln.call->alias;
    ln.alias->current_number = ln.call->contact;
}

refusal replace_call(line& ln, const call& replaced, std::unique_ptr<call> incoming) {
    if (!is_current_call(replaced) || replaced.stage != call_stage::answered)
        return status::busy_here;
    phone_bye(std::move(ln.call));
    make_current(ln, std::move(incoming));
    phone_connect(*ln.call);
    // The hold was the replaced call's.
    if (ln.state == LS_HELD)
        line_change_state(ln, LNE_RETRIEVE);
    line_change_state(ln, LNE_REFRESH);
    return std::nullopt;
}

// Only the dispatcher of a number that is ours hears of the caller by name.
refusal queue_waiting_call(line& ln, std::unique_ptr<call> incoming, bool our_number) {
    const contact& number = *incoming->contact;
    LOG("number=%s i_call=%d", number.number.c_str(), number.i_call);
    if (gi_pending_lbc ? klist_search_ex(ln.pending, number, call_contact_cmp) != nullptr
                       : ln.pending.size() >= gi_max_pending_call - 1)
        return status::busy_here;
    call& waiting = *klist_push_back(ln.pending, std::move(incoming));
    waiting.pending_type = pending_role::waiting;
    if (gi_dispatch && our_number)
        line_ui_cmd(ln, strfmt("PEND%d%s", selecting_digit(*waiting.alias),
                               call_get_user_name(waiting).c_str()));
    else
        line_change_state(ln, LNE_REFRESH);
    return std::nullopt;
}

refusal ring_line(line& ln, std::unique_ptr<call> incoming, const osip_message_t& invite) {
    if (const auto cadence = ring_cadence(invite))
        ln.ring = *cadence;
    make_current(ln, std::move(incoming));
    if (line_change_state(ln, LNE_CALL_IN))
        return std::nullopt;
    ln.call.reset();
    return status::busy_here;
}

struct placement {
    line* ln = nullptr;
    const call* replaced = nullptr;
    bool waits = false;
    bool our_number = true;
};

refusal start_call(const placement& place, contact& number, osip_transaction_t& transaction,
                   osip_message_t& invite) {
    line& ln = *place.ln;
    std::unique_ptr<call> incoming = call_create(ln);
    call_use_number(*incoming, number);
    get_vos_key(invite, *incoming);
    get_remote_party_id(invite, *incoming);
    get_remote_party_outband_dtmf_type(invite, *incoming);
    if (const refusal code = prepare_media(*incoming, invite))
        return code;
    if (!start_alerting(*incoming, transaction, invite, place.waits))
        return std::nullopt;
    if (place.replaced)
        return replace_call(ln, *place.replaced, std::move(incoming));
    return place.waits ? queue_waiting_call(ln, std::move(incoming), place.our_number)
                       : ring_line(ln, std::move(incoming), invite);
}

refusal place_on_line(const group& grp, alias* account, osip_transaction_t& transaction,
                      osip_message_t& invite) {
    const std::string user = user_of(invite.req_uri);
    const auto port = find_param(invite.req_uri->url_params, "port");
    placement place{choose_free_line(grp, port)};
    if (!place.ln && port && !port->empty())
        return status::forbidden;
    // From here on the line speaks for the number called, in the offer that it may make too.
    if (place.ln && account)
        place.ln->alias = account;
    if (const alias* forwarder = forwarding_account(grp, user, !place.ln)) {
        forward_process(transaction, *forwarder);
        return std::nullopt;
    }
    if (const auto replaces = find_header(invite, "Replaces"))
        place.replaced = group_search_call_by_replaces(grp, *replaces);
    if (place.replaced)
        place.ln = &line_of(*place.replaced);
    if (!place.ln && gi_p2p != p2p_mode::off)
        place.ln = klist_search_ex(grp.lines, line_search_error_idle);
    if (!place.ln && gi_omode == 5) {
        LOG("mode 5: ringing, then busy");
        phone_send_status(transaction, status::ringing);
        return status::busy_here;
    }
    if (!place.ln && !(account ? account->call_waiting : gi_is_waiting)) {
        LOG("no call waiting send busy!");
        return status::busy_here;
    }
    if (!place.ln)
        place = {.ln = &line_search_min_pending(grp.lines),
                 .waits = true,
                 .our_number = account != nullptr};
    const alias& used = account ? *account : primary_account(grp);
    return start_call(place, get_contact_by_dial_digits(used, user), transaction, invite);
}

refusal invite_process(osip_transaction_t& transaction, osip_message_t& invite) {
    const phone& ph = phone_of(transaction);
    if (find_param(invite.to->gen_params, "tag")) {
        LOG("bad invite message!");
        return status::bad_request;
    }
    alias* account = addressed_account(ph, invite);
    if (user_of(invite.req_uri).empty())
        return status::bad_request;
    if (!account && (gi_p2p == p2p_mode::off || ph.groups.empty()))
        return status::not_found;
    return place_on_line(account ? group_of(*account) : *ph.groups.begin(), account, transaction,
                         invite);
}

} // namespace

void ist_invite_received(osip_transaction_t& transaction, osip_message_t& invite) {
    call* known = phone_search_call_by_dialog_uas(phone_of(transaction), invite);
    const refusal code = known && is_on_its_line(*known)
                             ? reinvite_process(*known, transaction, invite)
                             : invite_process(transaction, invite);
    if (code)
        phone_send_status(transaction, *code);
}

void forward_process(osip_transaction_t& transaction, const alias& account) {
    sip_message response =
        build_3xx_msg(*transaction.orig_request, account, status::moved_temporarily);
    ensure_to_tag(*response);
    phone_send_response(transaction, std::move(response));
}

} // namespace sipua
