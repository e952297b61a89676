#include "signalling/sipmsg.h"

#include <ctime>

#include "kit/log.h"
#include "model/search.h"
#include "osip/wire.h"
#include "platform/syscfg.h"
#include "session/media_control.h"

namespace sipua {
namespace {

constexpr const char* max_forwards = "30";
constexpr const char* sdp_type = "application/sdp";
constexpr size_t longest_subscription_tag = 32;
constexpr size_t longest_text_message = 1023;
constexpr int farthest_timezone = 24;

struct reason_row {
    int code;
    const char* phrase;
};

constexpr reason_row g_reason_map[] = {
    {100, "Trying"},
    {180, "Ringing"},
    {183, "Ringing"},
    {200, "OK"},
    {202, "Accepted"},
    {302, "Moved Temporarily"},
    {400, "Bad Request"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {408, "Request Timeout"},
    {480, "Temporarily Unavailable"},
    {481, "Call/Transaction Does Not Exist"},
    {486, "Busy Here"},
    {487, "Request Terminated"},
    {606, "Not Acceptable"},
};

void add_user_agent(osip_message_t& message, const phone& ph) {
    add_header(message, "User-Agent", ph.user_agent.empty() ? "Varn SIP" : ph.user_agent);
}

// Where an account's requests go, and under which domain.
struct service {
    std::string server;
    std::string domain;
};

service service_of(const alias& account) {
    return {account.registrar.empty() ? phone_of(account).registrar : account.registrar,
            account.home_domain.empty() ? account.registrar : account.home_domain};
}

// Everything down to CSeq. From and To are the number's own, and From has a new tag.
sip_message start_account_request(const char* method, contact& number, std::string_view user,
                                  const service& at) {
    if (at.server.empty()) {
        LOG("server not set!");
        return nullptr;
    }
    const phone& ph = phone_of(number);
    sip_message request = make_request(method, make_uri(user, at.server));
    add_via(*request, ph);
    set_route_by_alias(*request, &alias_of(number));
    set_to(*request, make_identity(make_uri(number.number, at.domain), number.display_name));
    set_from(*request, clone_address(request->to));
    set_tag(*request->from, osip_call_id_new_random());
    if (number.call_identifier.empty())
        number.call_identifier = osip_call_id_new_random();
    set_call_id(*request, number.call_identifier + "@" + ph.client_address);
    set_cseq(*request, ++number.account_cseq);
    return request;
}

// The same at the account's own server, with the number's Contact.
sip_message start_account_request(const char* method, contact& number, std::string_view user) {
    sip_message request = start_account_request(method, number, user, service_of(alias_of(number)));
    if (request)
        add_item(request->contacts, own_contact(phone_of(number), number.number));
    return request;
}

std::optional<service> registration_service(const alias& account, std::string_view target) {
    service at = service_of(account);
    if (!target.empty()) {
        LOG("contact:%s", std::string(target).c_str());
        const sip_address address = parse_address(target);
        if (!address) {
            LOG("contact error!");
            return std::nullopt;
        }
        at.server = at.domain = address->url->host;
    }
    if (gi_reg_mode == 1) {
        if (const auto ip = sdp_c_addr_resolver(phone_of(account), at.domain, &account))
            at.domain = ipv4_text(*ip);
    }
    return at;
}

void add_binding(osip_message_t& request, const contact& number) {
    const alias& account = alias_of(number);
    const bool leaving = account.state == registration::unregistering;
    sip_address binding = own_contact(phone_of(number), number.number);
    if (leaving || account.register_expires > 0s) {
        const std::string expires = std::to_string(leaving ? 0 : account.register_expires.count());
        set_param(binding->gen_params, "expires", expires);
        if (gi_exp_mode == 0)
            add_header(request, "Expires", expires);
    }
    add_item(request.contacts, std::move(binding));
}

sip_message start_response(const osip_message_t& request, const phone& ph, int code) {
    sip_message response = make_response(request, code, get_reason(code));
    vias_copy(request, *response);
    record_routes_copy(request, *response);
    add_user_agent(*response, ph);
    return response;
}

} // namespace

std::string osip_call_id_new_random() {
    return std::to_string(osip_build_random_number());
}

const char* get_reason(int code) {
    const auto* row = std::ranges::find(g_reason_map, code, &reason_row::code);
    return row == std::end(g_reason_map) ? "Unknown" : row->phrase;
}

int get_timezone() {
    const std::string zone = getsyscfg("TZ").value_or("");
    const std::string offset = zone.starts_with("GMT") ? zone.substr(3) : zone;
    const int hours = offset.starts_with('+') || offset.starts_with('-') ? to_int(offset) : 0;
    return hours >= -farthest_timezone && hours <= farthest_timezone ? hours : 0;
}

void add_via(osip_message_t& request, const phone& ph, bool ask_rport) {
    const std::string via = "SIP/2.0/UDP " + ph.client_address + (ask_rport ? ";rport" : "") +
                            ";branch=z9hG4bK" + osip_call_id_new_random();
    osip_message_set_via(&request, via.c_str());
}

void add_standard_headers(osip_message_t& request, const phone& ph) {
    add_header(request, "Max-Forwards", max_forwards);
    add_user_agent(request, ph);
}

void add_mac_header(osip_message_t& request) {
    if (!gi_fast_crypt)
        return;
    // Without the setting, or with an empty one, there is no value to send, and an empty header
    // helps no softswitch.
    if (const auto mac = getsyscfg("MAC0%-"); mac && !mac->empty())
        add_header(request, "MAC", *mac);
}

void add_date(osip_message_t& message, seconds east_of_greenwich) {
    const auto shown = static_cast<time_t>(wall_clock() + east_of_greenwich.count());
    tm parts{};
    char text[64] = "";
    if (::gmtime_r(&shown, &parts))
        std::strftime(text, sizeof text, "%a,  %d  %b  %Y  %H:%M:%S GMT", &parts);
    add_header(message, "Date", text);
}

sip_address own_contact(const phone& ph, std::string_view user) {
    return make_address(make_uri(user, ph.client_address));
}

void set_contact_by_alias(osip_message_t& message, const alias& account) {
    sip_address contact = own_contact(phone_of(account), account.current_number->number);
    LOG("contact=%s", address_text(contact.get()).c_str());
    add_item(message.contacts, std::move(contact));
}

void set_contact(osip_message_t& message, const group& grp) {
    set_contact_by_alias(message, primary_account(grp));
}

bool set_route_by_alias(osip_message_t& message, const alias* account) {
    if (!account)
        LOG("apst_alias is NULL");
    if (!account || account->s_outbound_proxy.empty())
        return false;
    add_item(message.routes, make_address(make_uri({}, account->s_outbound_proxy + ";lr")),
             at_front);
    return true;
}

bool set_route(osip_message_t& message, const phone& ph, const osip_message_t* request) {
    const auto route_of = [&](const std::string& user) {
        const alias* account = phone_search_alias_by_number(ph, user);
        if (!account || !set_route_by_alias(message, account))
            return false;
        LOG("ls_user_name:%s", user.c_str());
        return true;
    };
    return route_of(user_of(message.from)) || (request && route_of(user_of(request->req_uri)));
}

sip_message build_register_msg(contact& number, std::string_view target) {
    const auto at = registration_service(alias_of(number), target);
    sip_message request = at ? start_account_request("REGISTER", number, {}, *at) : nullptr;
    if (!request)
        return nullptr;
    add_standard_headers(*request, phone_of(number));
    if (!gi_reg_send_star)
        add_binding(*request, number);
    add_mac_header(*request);
    return request;
}

sip_message build_subscribe_msg(alias& account, std::string_view event) {
    contact& number = first_number(account);
    sip_message request = start_account_request("SUBSCRIBE", number, number.number);
    if (!request)
        return nullptr;
    if (account.subscription_from_tag.empty())
        account.subscription_from_tag = tag_of(request->from);
    set_tag(*request->from, account.subscription_from_tag);
    if (!account.subscription_to_tag.empty())
        set_tag(*request->to, cut(account.subscription_to_tag, longest_subscription_tag));
    add_date(*request, std::chrono::hours(get_timezone()));
    add_standard_headers(*request, phone_of(account));
    add_header(*request, "Event", event);
    add_header(*request, "Expires", std::to_string(account.subscription_expires.count()));
    add_header(*request, "Accept", "application/simple-message-summary");
    return request;
}

sip_message build_options_msg(contact& number) {
    sip_message request =
        start_account_request("OPTIONS", number, gi_link_test ? "" : number.number);
    if (request)
        add_standard_headers(*request, phone_of(number));
    return request;
}

sip_message build_message_msg(contact& number, std::string_view target, std::string_view text) {
    sip_message request = start_account_request("MESSAGE", number, target);
    if (!request)
        return nullptr;
    set_to(*request, make_identity(make_uri(target, service_of(alias_of(number)).domain), {}));
    add_standard_headers(*request, phone_of(number));
    set_body(*request, "text/plain", cut(text, longest_text_message));
    return request;
}

sip_message build_notify_msg2(contact& number, std::string_view target, std::string_view event,
                              std::string_view content_type, std::string_view body) {
    sip_message request = start_account_request("NOTIFY", number, target);
    if (!request)
        return nullptr;
    add_standard_headers(*request, phone_of(number));
    add_header(*request, "Event", event);
    if (!body.empty())
        set_body(*request, content_type, body);
    return request;
}

sip_message build_response_msg(const osip_message_t& request, const phone& ph, int code) {
    LOG("build response msg !!!!!!!!!!!!!!!!!!");
    print_out("\n\norg to: %s\n\n", address_text(request.to).c_str());
    sip_message response = start_response(request, ph, code);
    if (!set_route(*response, ph, &request))
        LOG("set route fail!");
    LOG("Response msg:\n%s", message_text(*response).c_str());
    return response;
}

sip_message build_3xx_msg(const osip_message_t& request, const alias& account, int code) {
    sip_message response = start_response(request, phone_of(account), code);
    set_route_by_alias(*response, &account);
    add_item(response->contacts, make_address(make_uri(account.forward_target, account.registrar)));
    return response;
}

void ensure_to_tag(osip_message_t& response) {
    if (response.to && tag_of(response.to).empty())
        set_tag(*response.to, osip_call_id_new_random());
}

void set_sdp(osip_message_t& message, const sdp& description) {
    set_body(message, sdp_type, sdp_text(description));
}

received_sdp get_sdp(const osip_message_t& message) {
    const auto body = body_of(message);
    if (!body || !iequals(media_type_text(message.content_type), sdp_type))
        return {};
    auto description = parse_sdp(*body);
    const bool broken = !description;
    return {std::move(description), broken};
}

} // namespace sipua
