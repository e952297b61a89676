#include "signalling/operations.h"

#include "kit/log.h"
#include "media/rfc2833.h"
#include "model/link.h"
#include "osip/wire.h"
#include "session/media_control.h"
#include "session/offer_answer.h"
#include "signalling/digest.h"
#include "signalling/next_hop.h"
#include "signalling/resend.h"
#include "signalling/sipmsg_call.h"
#include "signalling/transactions.h"

namespace sipua {
namespace {

constexpr const char* dtmf_relay_type = "application/dtmf-relay";

bool has_user(const sip_address& address) {
    return address && address->url->username;
}

// Plain digits parse as a host; they are a user at the server.
sip_address at_server(sip_address address, std::string_view server) {
    if (!address || has_user(address))
        return address;
    return make_address(make_uri(address->url->host, server));
}

sip_address parse_dialled(std::string_view text) {
    sip_address address = parse_address(text);
    if (!address) {
        LOG("add \"sip:\" to the number");
        address = parse_address("sip:" + std::string(trim(text)));
    }
    if (!address)
        LOG("contact error!");
    return address;
}

void log_user_and_host(const osip_to_t& target) {
    LOG("user = %s", user_of(&target).c_str());
    LOG("host = %s", text_of(target.url->host).c_str());
}

// What a new call is placed to: the number dialled, or where a redirect sends the call.
sip_address call_target(sip_address address, std::string_view server) {
    if (has_user(address))
        log_user_and_host(*address);
    else if (address)
        LOG("no host");
    return at_server(std::move(address), server);
}

std::unique_ptr<call> create_outgoing_call(line& ln, contact& number, bool anonymous) {
    gi_set_ptime = gi_ptime;
    std::unique_ptr<call> placed = call_create(ln);
    call_use_number(*placed, number);
    placed->outgoing = true;
    placed->anonymous = anonymous;
    return placed;
}

bool send_first_invite(call& c, const osip_to_t& target,
                       std::optional<sdp> (*make_offer)(const call&)) {
    sip_message invite = build_invite_msg(c, *target.url);
    if (!invite) {
        LOG("build invite message error!");
        return false;
    }
    get_vos_key(*invite, c);
    if (!phone_open_media(c)) {
        LOG("open media error!");
        return false;
    }
    c.local_sdp = make_offer(c);
    if (!c.local_sdp)
        LOG("create local sdp error!");
    return phone_send_invite(c, std::move(invite));
}

bool place_call(line& ln, contact& number, const osip_to_t& target, bool anonymous) {
    ln.fail_code = 0;
    ln.call = create_outgoing_call(ln, number, anonymous);
    if (!send_first_invite(*ln.call, target, line_create_sdp))
        ln.call.reset();
    return ln.call != nullptr;
}

std::optional<sdp> switch_to_t38(call& c) {
    auto fax = call_create_t38_sdp(c);
    if (!fax)
        return std::nullopt;
    c.audio_sdp = std::exchange(c.local_sdp, fax);
    return fax;
}

// Switches the channel, and gives the SDP that tells the peer so.
std::optional<sdp> switch_media(call& c, sdp& current, reinvite_mode mode) {
    const bool resumes = mode == reinvite_mode::resume;
    if (resumes || mode == reinvite_mode::conference) {
        LOG("%s", resumes ? "retrieve!!" : "conference!!");
        if (resumes ? phone_enable_media(c) : phone_enable_media_conf(c))
            return current;
        LOG("enable media error!");
        return std::nullopt;
    }
    const bool holds = mode == reinvite_mode::hold;
    LOG("%s", holds ? "hold!!" : "T38!!");
    if (!phone_disable_media(c)) {
        LOG("disable media error!");
        return std::nullopt;
    }
    return holds ? line_create_hold_sdp(current) : switch_to_t38(c);
}

bool send_info(call& c, std::string_view content_type, std::string_view body) {
    sip_message info = build_info_msg(c, content_type, body);
    if (!info) {
        LOG("build info msg error!");
        return false;
    }
    LOG("INFO:\n %s", message_text(*info).c_str());
    if (phone_send_request(phone_of(c), std::move(info)))
        return true;
    LOG(" new out going sip message error!");
    return false;
}

bool send_key_as_event_info(call& c, char key) {
    auto event = rfc2833_create_event(key);
    const auto payload = event ? rfc2833_fill_buffer(*event) : std::nullopt;
    if (!payload)
        return false;
    const auto& data = payload->data;
    LOG("%x %x %x %x", data[0], data[1], data[2], data[3]);
    return send_info(c, "audio/telephone-event", as_text(data));
}

bool has_invite_to_answer(const call& c) {
    return call_awaits_our_answer(c) && c.inv_trans;
}

// Null when the INVITE's transaction has broken down, or the call has been answered already.
sip_message start_answer(const call& c, int code) {
    if (has_invite_to_answer(c))
        return build_invite_response(c, *c.inv_trans->orig_request, code, line_of(c).alias);
    LOG("the call has no INVITE to answer!");
    return nullptr;
}

} // namespace

invite_result phone_invite(line& ln, std::string_view dial) {
    const bool anonymous = dial.starts_with('_');
    dial.remove_prefix(anonymous ? 1 : 0);
    contact* number = choose_number_for_call(group_of(ln), dial);
    if (!number) {
        LOG("Alias not found!");
        return invite_result::no_account;
    }
    ln.alias = &alias_of(*number);
    ln.alias->current_number = number;
    const sip_address target = call_target(parse_dialled(dial), ln.alias->proxy);
    return target && place_call(ln, *number, *target, anonymous) ? invite_result::sent
                                                                 : invite_result::failed;
}

bool phone_redirect(line& ln, const osip_to_t& target) {
    contact& number = *ln.call->contact;
    const bool anonymous = ln.call->anonymous;
    const int redirects = ln.call->redirects + 1;
    std::string dialled = std::move(ln.call->dialled);
    ln.call.reset();
    const sip_address moved =
        call_target(parse_address(address_text(&target)), alias_of(number).proxy);
    if (!moved || !place_call(ln, number, *moved, anonymous))
        return false;
    ln.call->redirects = redirects;
    ln.call->dialled = std::move(dialled); // the user still knows the call by that number
    return true;
}

bool phone_transfer_invite(line& ln, std::string_view target) {
    call& transferor = *ln.call;
    contact* number = call_number(transferor);
    if (!number)
        return false;
    sip_address address = parse_address(target);
    if (has_user(address)) {
        log_user_and_host(*address);
        if (const auto replaces = find_param(address->url->url_headers, "Replaces"))
            LOG("%s:%s", "Replaces", replaces->c_str());
    }
    const std::string& registrar = phone_of(ln).registrar;
    address =
        at_server(std::move(address), registrar.empty() ? alias_of(*number).registrar : registrar);
    if (!address)
        return false;
    std::unique_ptr<call> placed = create_outgoing_call(ln, *number, false);
    if (!send_first_invite(*placed, *address, line_create_sdp_with_call))
        return false;
    phone_disable_media(transferor);
    ct_session& session = ct_session_create(ln, ct_side::referred);
    session.transferor = &transferor;
    session.second_call = std::move(placed);
    return true;
}

bool phone_send_invite(call& c, sip_message invite, const osip_message_t* challenge) {
    if (!invite || !c.local_sdp)
        return false;
    set_sdp(*invite, *c.local_sdp);
    if (challenge && !answer_challenge(*invite, *c.contact, &c, *challenge))
        return false;
    const osip_message_t* request = invite.get();
    osip_transaction_t* transaction = phone_send_request(phone_of(c), std::move(invite));
    if (!transaction)
        return false;
    c.alias->inv_trans = c.inv_trans = transaction;
    c.inv_request = request;
    return true;
}

void phone_connect(call& c) {
    sip_message response = start_answer(c, status::ok);
    call_mark_connected(c);
    if (!response)
        return;
    c.stage = call_stage::answered;
    // Without an offer the peer's address comes with the ACK; with STUN we wait for that too.
    if (c.i_sdp_flag && !gi_is_stun)
        phone_init_answered_media(c);
    if (c.local_sdp)
        set_sdp(*response, *c.local_sdp);
    LOG("%s", message_text(*response).c_str());
    phone_send_response(*c.inv_trans, std::move(response));
    rerecv_store_invite(phone_of(c), *c.inv_trans->orig_request);
}

bool phone_connect_on_hold(call& c) {
    phone_connect(c);
    // The stack serves client transactions first, so the re-INVITE would overtake the 200.
    if (c.inv_trans)
        run_queued_events(*c.inv_trans);
    return phone_reinvite(c, reinvite_mode::hold);
}

void phone_unanswer(call& c, int code) {
    if (sip_message response = start_answer(c, code))
        phone_send_response(*c.inv_trans, std::move(response));
}

void phone_terminate(call& c) {
    if (has_invite_to_answer(c))
        phone_send_response(*c.inv_trans, build_dialog_response(c, *c.inv_trans->orig_request,
                                                                status::request_terminated));
}

bool phone_reinvite(call& c, reinvite_mode mode) {
    sip_message request = build_reinvite_msg(c);
    if (!request || !c.local_sdp) {
        LOG("build reinvite message error!");
        return false;
    }
    const auto offer = switch_media(c, *c.local_sdp, mode);
    if (!offer)
        return false;
    set_sdp(*request, *offer);
    c.inv_auth_count = 0;
    c.reinv_trans = phone_send_request(phone_of(c), std::move(request));
    if (alias* account = call_account(c); account && c.reinv_trans)
        account->inv_trans = c.reinv_trans;
    return c.reinv_trans != nullptr;
}

bool phone_ack(call& c) {
    const sip_message ack = build_ack_msg(c);
    if (!ack) {
        LOG("build ack message error!");
        return false;
    }
    if (const auto hop = sipmsg_get_destination(*ack))
        rerecv_send_ack(phone_of(c), *hop->message, hop->to);
    return true;
}

bool phone_send_bye(call& c) {
    osip_transaction_t* transaction = phone_send_request(phone_of(c), build_bye_msg(c));
    if (!transaction)
        LOG("build bye msg error!");
    else if (alias* account = call_account(c))
        account->bye_trans = transaction;
    return transaction != nullptr;
}

void phone_bye(std::unique_ptr<call> ending) {
    if (ending)
        phone_send_bye(*ending);
}

void phone_cancel(std::unique_ptr<call> ending) {
    if (!ending)
        return;
    if (phone_send_request(phone_of(*ending), build_cancel_msg(*ending)))
        phone_restart_deadline(*ending->inv_trans);
    else
        LOG("build cancel message error!");
}

void phone_hang_up(std::unique_ptr<call> ending) {
    if (!ending || ending->stage == call_stage::answered)
        phone_bye(std::move(ending));
    else if (ending->outgoing)
        phone_cancel(std::move(ending));
    else
        phone_unanswer(*ending, status::busy_here);
}

bool phone_refer(call& c, std::string_view target, std::string_view replaces,
                 std::string_view host) {
    if (has_several_identities())
        take_selection(target);
    const alias* account = call_account(c);
    sip_address address = account ? parse_dialled(target) : nullptr;
    if (!address)
        return false;
    if (!has_user(address)) {
        address = at_server(std::move(address), account->proxy);
        LOG("url=%s", uri_text(address->url).c_str());
    }
    if (!replaces.empty())
        add_escaped_uri_header(address->url, "Replaces", replaces);
    if (phone_send_request(phone_of(c), build_refer_msg(c, *address, host)))
        return true;
    LOG("build refer message error!");
    return false;
}

bool phone_report_transfer(call& c, std::string_view status_line) {
    return phone_send_request(phone_of(c), build_notify_msg(c, "refer", "terminated", status_line));
}

bool phone_dtmf(call& c, char key) {
    switch (c.outband_dtmf_type != dtmf_in_band ? c.outband_dtmf_type : gi_outband_dtmf_type) {
    case dtmf_rfc2833:
        return phone_send_key_event(c, key);
    case dtmf_info_signal:
        return send_info(c, dtmf_relay_type, strfmt("Signal=%c\r\nDuration=160\r\n", key));
    case dtmf_info_event:
        return send_key_as_event_info(c, key);
    default:
        return true;
    }
}

bool phone_flashhook(call& c) {
    return send_info(c, "application/broadsoft", "event flashhook\r\n");
}

void get_vos_key(const osip_message_t& message, call& c) {
    if (!gi_vos_crypt)
        return;
    c.vos_key = static_cast<unsigned char>(call_id_of(message)[0]);
    LOG("vos_key=%d", c.vos_key);
}

void get_remote_party_outband_dtmf_type(const osip_message_t& message, call& c) {
    const auto* second = item_at<osip_accept_t>(message.accepts, 1);
    if (!second)
        return;
    if (iequals(media_type_text(second), dtmf_relay_type))
        c.outband_dtmf_type = dtmf_info_signal;
    line_ui_cmd(line_of(c), "T_OB_DTMF 1");
}

} // namespace sipua
