#include "signalling/sipmsg_call.h"

#include "kit/log.h"
#include "osip/wire.h"
#include "signalling/digest.h"

namespace sipua {
namespace {

constexpr size_t longest_remote_party_id = 127;

// The calls of a number share one counter, which a re-INVITE can set back. No dialog may see that.
uint32_t use_cseq(call& c, uint32_t number) {
    return c.last_cseq = std::max(number, c.last_cseq + 1);
}

uint32_t next_cseq(call& c, osip_dialog_t& dialog, bool is_reinvite) {
    contact* number = call_number(c);
    if (dialog.local_cseq == no_local_cseq)
        return use_cseq(c, number ? ++number->call_cseq : dialog.remote_cseq + 1U);
    const uint32_t cseq = use_cseq(c, dialog.local_cseq + 1U);
    dialog.local_cseq = static_cast<int>(cseq);
    if (number)
        number->call_cseq = is_reinvite ? cseq : number->call_cseq + 1;
    return cseq;
}

void ask_for_udp(osip_uri_t* uri) {
    if (uri)
        set_param(uri->url_params, "transport", "udp");
}

std::string port_text(const osip_uri_t& uri) {
    return std::to_string(port_of(uri));
}

void add_calling_party(osip_message_t& request, const call& c, const alias& account,
                       const std::string& user) {
    const std::string& name = line_of(c).rpid;
    if (!name.empty()) {
        const std::string party = strfmt("\"%s\"<sip:%s@%s>;party=calling;screen=no;privacy=off",
                                         name.c_str(), user.c_str(), account.home_domain.c_str());
        add_header(request, "Remote-Party-ID", cut(party, longest_remote_party_id));
    }
    add_mac_header(request);
}

sip_address calling_identity(const call& c, const contact& number, const std::string& user,
                             const osip_uri_t& target) {
    const std::string& domain = alias_of(number).home_domain;
    if (c.anonymous)
        return make_address(make_uri(gi_pmode == 1 ? user : "anonymous", domain), "Anonymous");
    sip_uri uri = make_uri(user, domain);
    replace_text(uri->port, port_text(target));
    sip_address from = make_identity(std::move(uri), number.display_name);
    // Without angle brackets a parameter belongs to the header.
    set_param(number.display_name.empty() ? from->gen_params : from->url->url_params, "user",
              "phone");
    return from;
}

// With ignore_contact, the account's proxy takes the place of the peer's own address.
void request_fill_request_uri_from_dialog(const alias* account, osip_message_t& request,
                                          const osip_dialog_t& dialog) {
    const osip_contact_t* target = dialog.remote_contact_uri;
    const osip_uri_t* uri = target && target->url ? target->url : dialog.remote_uri->url;
    if (!gi_ignore_contact || !account) {
        set_request_uri(request, clone_uri(uri));
        return;
    }
    set_request_uri(request, make_uri(user_of(uri), account->proxy));
    LOG("Request-url:%s", uri_text(request.req_uri).c_str());
}

// The library keeps a caller's route set reversed already, so both kinds append.
void request_fill_route_from_dialog(osip_message_t& request, const osip_dialog_t& dialog) {
    copy_addresses(dialog.route_set, request.routes);
}

// Everything but Via, CSeq, Contact and the outbound proxy.
sip_message start_dialog_request(const char* method, const call& c, const alias* proxy_of) {
    if (!c.dialog) {
        LOG("dialog is null!");
        return nullptr;
    }
    sip_message request = make_request(method, nullptr);
    request_fill_request_uri_from_dialog(proxy_of, *request, *c.dialog);
    set_to(*request, clone_address(c.dialog->remote_uri));
    set_from(*request, clone_address(c.dialog->local_uri));
    set_call_id(*request, text_of(c.dialog->call_id));
    request_fill_route_from_dialog(*request, *c.dialog);
    add_standard_headers(*request, phone_of(c));
    return request;
}

void add_sender(osip_message_t& request, const phone& ph, std::string_view contact_user) {
    add_via(request, ph);
    add_item(request.contacts, own_contact(ph, contact_user));
    set_route(request, ph);
}

// The next request of the dialog. Its Contact names the From user, unless another is given.
sip_message next_dialog_request(const char* method, call& c, const alias* proxy_of = nullptr,
                                const contact* sender = nullptr) {
    sip_message request = start_dialog_request(method, c, proxy_of);
    if (!request)
        return nullptr;
    set_cseq(*request, next_cseq(c, *c.dialog, false));
    add_sender(*request, phone_of(c), sender ? sender->number : user_of(request->from));
    return request;
}

// A request that takes its identity from another.
sip_message request_like(const char* method, const osip_message_t& model, uint32_t cseq,
                         const phone& ph) {
    sip_message request = make_request(method, clone_uri(model.req_uri));
    set_to(*request, clone_address(model.to));
    set_from(*request, clone_address(model.from));
    set_call_id(*request, call_id_of(model));
    set_cseq(*request, cseq);
    add_standard_headers(*request, ph);
    return request;
}

contact* sending_number(const call& c) {
    contact* number = call_number(c);
    if (!number)
        LOG("alias not found!");
    return number;
}

// A re-INVITE and a REFER say so in words of their own.
bool has_dialog(const call& c) {
    if (!c.dialog)
        LOG("dialog is empty");
    return c.dialog != nullptr;
}

} // namespace

sip_message build_invite_msg(call& c, const osip_uri_t& target, const osip_message_t* earlier) {
    const std::string one_shot_number = std::exchange(gs_dial_digits, {});
    contact* number = sending_number(c);
    if (!number)
        return nullptr;
    const phone& ph = phone_of(c);
    const std::string user = one_shot_number.empty() ? number->number : one_shot_number;

    sip_uri uri = make_uri(user_of(&target), text_of(target.host));
    replace_text(uri->port, port_text(target));
    ask_for_udp(uri.get());
    LOG("Request-url:%s", uri_text(uri.get()).c_str());
    sip_message request = make_request("INVITE", std::move(uri));
    add_via(*request, ph, true);
    set_route_by_alias(*request, &alias_of(*number));
    set_from(*request,
             earlier ? clone_address(earlier->from) : calling_identity(c, *number, user, target));
    if (!earlier)
        set_tag(*request->from, osip_call_id_new_random());
    set_to(*request, make_address(plain_uri(&target)));
    set_call_id(*request, earlier ? call_id_of(*earlier)
                                  : osip_call_id_new_random() + "@" + ph.client_address);
    set_cseq(*request, use_cseq(c, ++number->call_cseq));
    add_item(request->contacts, own_contact(ph, user));

    if (const auto replaces = earlier ? find_header(*earlier, "Replaces")
                                      : find_param(target.url_headers, "Replaces"))
        add_header(*request, "Replaces", *replaces);
    add_standard_headers(*request, ph);
    add_calling_party(*request, c, alias_of(*number), user);
    add_header(*request, "Allow", allowed_methods);
    return request;
}

sip_message build_reinvite_msg(call& c) {
    const contact* number = has_dialog(c) ? sending_number(c) : nullptr;
    sip_message request = number ? start_dialog_request("INVITE", c, nullptr) : nullptr;
    if (!request)
        return nullptr;
    const phone& ph = phone_of(c);
    ask_for_udp(request->req_uri);
    set_cseq(*request, next_cseq(c, *c.dialog, true));
    add_via(*request, ph);
    // No blank before the parameter: the peer copies this URI into its request lines.
    sip_address own = own_contact(ph, number->number);
    ask_for_udp(own->url);
    add_item(request->contacts, std::move(own));
    add_calling_party(*request, c, alias_of(*number), number->number);
    set_route_by_alias(*request, &alias_of(*number));
    LOG("Re-invite msg:\n%s", message_text(*request).c_str());
    return request;
}

sip_message rebuild_reinvite_msg(call& c, const osip_message_t& challenged) {
    sip_message request = c.dialog ? clone_message(challenged) : nullptr;
    if (!request)
        return nullptr;
    strip_for_resending(*request);
    add_via(*request, phone_of(c));
    set_cseq(*request, next_cseq(c, *c.dialog, true));
    return request;
}

sip_message build_refer_msg(call& c, const osip_to_t& target, std::string_view host) {
    sip_message request = has_dialog(c) ? next_dialog_request("REFER", c) : nullptr;
    if (!request)
        return nullptr;
    if (!host.empty()) {
        const std::string& domain = phone_of(c).home_domain;
        set_request_uri(*request, make_uri({}, host));
        LOG("Request-url:%s", uri_text(request->req_uri).c_str());
        set_to(*request, make_address(make_uri({}, domain.empty() ? host : domain)));
        set_tag(*request->to, tag_of(c.dialog->remote_uri));
    }
    add_header(*request, "Refer-to", address_text(&target));
    add_header(*request, "Referred-by", uri_text(request->from->url));
    return request;
}

sip_message build_bye_msg(call& c) {
    return next_dialog_request("BYE", c, call_account(c));
}

sip_message build_bye_msg_with_auth(const osip_message_t& challenged,
                                    const osip_message_t& response, const contact& number) {
    const phone& ph = phone_of(number);
    LOG("sip_www_authen=%p sip_proxy_authen=%p", osip_list_get(&response.www_authenticates, 0),
        osip_list_get(&response.proxy_authenticates, 0));
    sip_message request = request_like("BYE", challenged, cseq_of(challenged) + 1, ph);
    add_sender(*request, ph, user_of(request->from));
    if (!answer_challenge(*request, number, nullptr, response))
        return nullptr;
    return request;
}

sip_message build_ack_msg(const call& c) {
    LOG_CHECKPOINT();
    sip_message request = start_dialog_request("ACK", c, call_account(c));
    if (!request)
        return nullptr;
    set_cseq(*request, c.ack_cseq != 0 || c.dialog->local_cseq == no_local_cseq
                           ? c.ack_cseq
                           : static_cast<uint32_t>(c.dialog->local_cseq));
    // Only our own INVITE's answer carries our Via (RFC 3261, 17.1.1.3). A held call that the
    // peer tried to take back refers to the peer's re-INVITE until that transaction ends.
    if (c.outgoing && c.inv_trans && c.inv_trans->ctx_type == ICT && c.inv_trans->last_response)
        vias_copy(*c.inv_trans->last_response, *request);
    else
        add_via(*request, phone_of(c));
    add_item(request->contacts, own_contact(phone_of(c), user_of(request->from)));
    set_route(*request, phone_of(c));
    add_item(request->proxy_authorizations, clone_credentials(c.proxy_authorization.get()));
    return request;
}

// RFC 3261, section 9.1: the INVITE's own Request-URI, Call-ID, From, To, top Via and routes.
sip_message build_cancel_msg(const call& c) {
    if (!c.inv_trans) {
        LOG("invite transaction is null!");
        return nullptr;
    }
    const osip_message_t* invite =
        c.inv_trans->orig_request ? c.inv_trans->orig_request : c.inv_request;
    if (!invite) {
        LOG("Cannot find orig sip msg!");
        return nullptr;
    }
    LOG("original sip message: %p", static_cast<const void*>(invite));
    LOG("uri:%s", uri_text(invite->req_uri).c_str());
    sip_message request = request_like("CANCEL", *invite, cseq_of(*invite), phone_of(c));
    if (!top_via_copy(*invite, *request)) {
        LOG("something wrong!");
        return nullptr;
    }
    copy_addresses(invite->routes, request->routes);
    return request;
}

sip_message build_notify_msg(call& c, std::string_view event, std::string_view subscription_state,
                             std::string_view sipfrag) {
    sip_message request = next_dialog_request("NOTIFY", c);
    if (!request)
        return nullptr;
    add_header(*request, "Event", event);
    add_header(*request, "Subscription-State", subscription_state);
    if (!sipfrag.empty())
        set_body(*request, "message/sipfrag", sipfrag);
    return request;
}

sip_message build_info_msg(call& c, std::string_view content_type, std::string_view body) {
    const contact* number = sending_number(c);
    sip_message request = number ? next_dialog_request("INFO", c, nullptr, number) : nullptr;
    if (request)
        set_body(*request, content_type, body);
    return request;
}

sip_message build_dialog_response(const call& c, const osip_message_t& invite, int code) {
    sip_message response = build_response_msg(invite, phone_of(c), code);
    if (c.dialog && tag_of(response->to).empty())
        set_tag(*response->to, text_of(c.dialog->local_tag));
    ensure_to_tag(*response);
    return response;
}

sip_message build_invite_response(const call& c, const osip_message_t& invite, int code,
                                  const alias* account) {
    sip_message response = build_dialog_response(c, invite, code);
    if (account)
        set_contact_by_alias(*response, *account);
    else
        set_contact(*response, group_of(c));
    return response;
}

} // namespace sipua
