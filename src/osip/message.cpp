/*
 * Builds, reads and copies SIP messages held in the osip library's structures. make_request and
 * make_response start from a bare message, and the setters then fill its fields, freeing what a
 * field held before. A status code of 0 marks a request, and method_of and is_request branch on
 * it. Pieces taken from another message are cloned, so source and result can be freed
 * independently. Readers such as cseq_of and body_of return a zero, empty or absent value when
 * their header or body is missing.
 */
#include "osip/message.h"

#include <cstdlib>

#include "kit/log.h"
#include "platform/text.h"

namespace sipua {
namespace {

using sip_via = handle<osip_via_t, osip_via_free>;
using sip_cseq = handle<osip_cseq_t, osip_cseq_free>;
using sip_call_id = handle<osip_call_id_t, osip_call_id_free>;

sip_message make_message() {
    auto message = make_with<sip_message>(osip_message_init);
    message->sip_version = library_text("SIP/2.0");
    return message;
}

template <typename Handle>
void replace(typename Handle::pointer& field, Handle fresh) {
    // Takes over the old value, which may be null, and frees it on return, when the field already
    // points to the new one.
    const Handle old(field);
    field = fresh.release();
}

template <typename Handle>
void clear(osip_list_t& list) {
    // The handle owns the item while the list drops its entry, because osip_list_remove does not
    // free what the entry pointed to. After each removal the next item is at index 0, and a null
    // one ends the loop.
    while (const Handle item{item_at<typename Handle::element_type>(list, 0)})
        osip_list_remove(&list, 0);
}

} // namespace

sip_message make_request(std::string_view method, sip_uri uri) {
    sip_message request = make_message();
    request->sip_method = library_text(method);
    request->req_uri = uri.release();
    return request;
}

// The Vias are not copied here; vias_copy adds them.
sip_message make_response(const osip_message_t& request, int code, std::string_view reason) {
    sip_message response = make_message();
    response->status_code = code;
    response->reason_phrase = library_text(reason);
    set_from(*response, clone_address(request.from));
    set_to(*response, clone_address(request.to));
    replace(response->call_id, make_with<sip_call_id>(osip_call_id_clone, request.call_id));
    replace(response->cseq, make_with<sip_cseq>(osip_cseq_clone, request.cseq));
    return response;
}

sip_message clone_message(const osip_message_t& message) {
    // The library would copy its cached text, and cut that at the first NUL byte.
    osip_message_t uncached = message;
    // The struct copy shares its pointers with `message`. Clearing the cache here leaves the
    // original's text alone, and nothing reached through the copy may be freed.
    uncached.message = nullptr;
    uncached.message_length = 0;
    osip_message_force_update(&uncached);
    return make_with<sip_message>(osip_message_clone, &uncached);
}

std::string method_of(const osip_message_t& message) {
    if (message.status_code == 0)
        return text_of(message.sip_method);
    // A response names no method in its start line: with "CSeq: 5 INVITE" the result is "INVITE".
    return message.cseq ? text_of(message.cseq->method) : "";
}

bool is_request(const osip_message_t& message, std::string_view method) {
    return message.status_code == 0 && method_of(message) == method;
}

uint32_t cseq_of(const osip_message_t& message) {
    const std::string number = message.cseq ? text_of(message.cseq->number) : "";
    // Missing or non-numeric text gives 0. The cast keeps the low 32 bits, so 4294967297 becomes
    // 1.
    return static_cast<uint32_t>(std::strtoull(number.c_str(), nullptr, 10));
}

void set_cseq(osip_message_t& request, uint32_t number) {
    auto cseq = make_with<sip_cseq>(osip_cseq_init);
    cseq->number = library_text(std::to_string(number));
    // The request needs its method before this call, since the new CSeq repeats it.
    cseq->method = library_text(method_of(request));
    replace(request.cseq, std::move(cseq));
}

std::string call_id_of(const osip_message_t& message) {
    return text_of(make_with<sip_text>(osip_call_id_to_str, message.call_id).get());
}

void set_call_id(osip_message_t& message, const std::string& call_id) {
    osip_message_set_call_id(&message, call_id.c_str());
}

void set_from(osip_message_t& message, sip_address from) {
    replace(message.from, std::move(from));
}

void set_to(osip_message_t& message, sip_address to) {
    replace(message.to, std::move(to));
}

void set_request_uri(osip_message_t& request, sip_uri uri) {
    replace(request.req_uri, std::move(uri));
}

std::optional<std::string> find_header(const osip_message_t& message, std::string_view name) {
    for (const auto* header : items_of<osip_header_t>(message.headers)) {
        if (iequals(text_of(header->hname), name))
            return text_of(header->hvalue);
    }
    return std::nullopt;
}

void add_header(osip_message_t& message, const char* name, std::string_view value) {
    // A line break inside the value would end the header early, hence blank_controls.
    osip_message_set_header(&message, name, blank_controls(value).c_str());
}

std::string media_type_text(const osip_content_type_t* type) {
    return type ? text_of(type->type) + "/" + text_of(type->subtype) : "";
}

std::optional<std::string_view> body_of(const osip_message_t& message) {
    const auto* body = item_at<osip_body_t>(message.bodies, 0);
    if (!body || !body->body)
        return std::nullopt;
    // The view points into the message and lasts no longer than its body does.
    return std::string_view(body->body, body->length);
}

void set_body(osip_message_t& message, std::string_view content_type, std::string_view body) {
    // Added even when the body is empty and no body part follows.
    add_header(message, "Content-Type", content_type);
    if (!body.empty())
        osip_message_set_body(&message, body.data(), body.size());
}

void vias_copy(const osip_message_t& from, osip_message_t& to) {
    LOG("check point!");
    // Appended in the source's order, which a response needs to travel back through the same
    // proxies.
    for (const auto* via : items_of<osip_via_t>(from.vias)) {
        add_item(to.vias, make_with<sip_via>(osip_via_clone, via));
        LOG("%s", text_of(make_with<sip_text>(osip_via_to_str, via).get()).c_str());
    }
}

void record_routes_copy(const osip_message_t& from, osip_message_t& to) {
    copy_addresses(from.record_routes, to.record_routes);
}

bool top_via_copy(const osip_message_t& from, osip_message_t& to) {
    const auto* via = item_at<osip_via_t>(from.vias, 0);
    if (via)
        add_item(to.vias, make_with<sip_via>(osip_via_clone, via));
    return via != nullptr;
}

void copy_addresses(const osip_list_t& from, osip_list_t& to) {
    // osip uses one struct for From and Record-Route, which lets record_routes_copy pass its lists
    // here.
    for (const auto* address : items_of<osip_from_t>(from))
        add_item(to, clone_address(address));
}

void strip_for_resending(osip_message_t& request) {
    // The old Via's branch names the earlier transaction, and old credentials would stand beside
    // new ones. The CSeq stays as it was, so a new number has to come from set_cseq.
    clear<sip_via>(request.vias);
    clear<sip_credentials>(request.authorizations);
    clear<sip_credentials>(request.proxy_authorizations);
}

std::string unq(const char* text) {
    const std::string whole = text_of(text);
    // For example, realm="a", nonce="b" gives a.
    return contains(whole, "\"") ? std::string(before(after(whole, '"'), '"')) : whole;
}

sip_challenge clone_challenge(const osip_www_authenticate_t* challenge) {
    return challenge ? make_with<sip_challenge>(osip_www_authenticate_clone, challenge) : nullptr;
}

sip_credentials clone_credentials(const osip_authorization_t* credentials) {
    return credentials ? make_with<sip_credentials>(osip_authorization_clone, credentials)
                       : nullptr;
}

} // namespace sipua
