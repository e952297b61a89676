#include "signalling/next_hop.h"

#include <algorithm>

#include "config/settings.h"
#include "kit/log.h"
#include "platform/text.h"

namespace sipua {
namespace {

// A keypad has no dot, so an address is keyed as 192*168*1*10.
bool is_ipaddr(std::string_view text) {
    return std::ranges::count_if(text, [](char c) { return c == '.' || c == '*'; }) == 3;
}

host_port place_of(const osip_uri_t& uri) {
    return {text_of(uri.host), port_of(uri)};
}

host_port target_of(const osip_uri_t& request_uri) {
    host_port target = place_of(request_uri);
    if (const std::string user = user_of(&request_uri); gi_p2p != p2p_mode::off && is_ipaddr(user))
        target.host = replace_all(user, "*", ".");
    return target;
}

// RFC 3261, section 12.2.1.1. On a copy, because the stack sends its own message again and again.
sip_message for_strict_router(const osip_message_t& request) {
    sip_message copy = clone_message(request);
    if (!copy)
        return nullptr;
    const sip_address first(item_at<osip_route_t>(copy->routes, 0));
    osip_list_remove(&copy->routes, 0);
    add_item(copy->routes, make_address(clone_uri(copy->req_uri)));
    set_request_uri(*copy, clone_uri(first->url));
    return copy;
}

std::optional<next_hop> find_hop(const osip_message_t& message, const host_port& proposed) {
    const auto* route = item_at<osip_route_t>(message.routes, 0);
    if (route && route->url && find_param(route->url->url_params, "lr"))
        return next_hop{place_of(*route->url), &message};
    if (message.status_code != 0) {
        LOG("message is response!");
        return next_hop{proposed, &message};
    }
    if (!message.req_uri)
        return std::nullopt;
    if (!route)
        return next_hop{target_of(*message.req_uri), &message};
    sip_message rewritten = for_strict_router(message);
    if (!rewritten || !rewritten->req_uri) {
        LOG("clone uri error!");
        return std::nullopt;
    }
    return next_hop{target_of(*rewritten->req_uri), rewritten.get(), std::move(rewritten)};
}

} // namespace

std::optional<next_hop> sipmsg_get_destination(const osip_message_t& message,
                                               const host_port& proposed) {
    LOG("sipmsg get destination...");
    auto hop = find_hop(message, proposed);
    if (hop && hop->to.host.empty())
        return std::nullopt;
    return hop;
}

} // namespace sipua
