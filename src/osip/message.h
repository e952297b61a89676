// Reading and filling SIP messages. Every reader copes with a header that is not there.
#pragma once

#include <optional>

#include "osip/address.h"

namespace sipua {

namespace status {
constexpr int trying = 100;
constexpr int ringing = 180;
constexpr int session_progress = 183;
constexpr int ok = 200;
constexpr int accepted = 202;
constexpr int moved_temporarily = 302;
constexpr int bad_request = 400;
constexpr int unauthorized = 401;
constexpr int forbidden = 403;
constexpr int not_found = 404;
constexpr int method_not_allowed = 405;
constexpr int proxy_authentication_required = 407;
constexpr int request_timeout = 408;
constexpr int conflict = 409;
constexpr int interval_too_brief = 423;
constexpr int temporarily_unavailable = 480;
constexpr int no_such_call = 481;
constexpr int address_incomplete = 484;
constexpr int busy_here = 486;
constexpr int request_terminated = 487;
constexpr int not_acceptable_here = 488;
constexpr int server_error = 500;
constexpr int not_acceptable = 606;

constexpr bool is_final(int code) {
    return code >= 200;
}
constexpr bool is_success(int code) {
    return code / 100 == 2;
}
constexpr bool is_client_error(int code) {
    return code / 100 == 4;
}
constexpr bool is_challenge(int code) {
    return code == unauthorized || code == proxy_authentication_required;
}
} // namespace status

sip_message make_request(std::string_view method, sip_uri uri);

// With the request's From, To, Call-ID and CSeq.
sip_message make_response(const osip_message_t& request, int code, std::string_view reason);

sip_message clone_message(const osip_message_t& message);

// A request's own method, or that of the request which a response answers.
std::string method_of(const osip_message_t& message);
bool is_request(const osip_message_t& message, std::string_view method);

uint32_t cseq_of(const osip_message_t& message);
void set_cseq(osip_message_t& request, uint32_t number);

std::string call_id_of(const osip_message_t& message);
void set_call_id(osip_message_t& message, const std::string& call_id);

void set_from(osip_message_t& message, sip_address from);
void set_to(osip_message_t& message, sip_address to);
void set_request_uri(osip_message_t& request, sip_uri uri);

// The first header of that name among those for which the library has no field.
std::optional<std::string> find_header(const osip_message_t& message, std::string_view name);

// Such headers are written in the order of their adding, after the library's own. Adding Allow,
// Accept and Content-Type this way too puts them last, where the library would put them first.
void add_header(osip_message_t& message, const char* name, std::string_view value);

// "type/subtype" of a received Content-Type or Accept header.
std::string media_type_text(const osip_content_type_t* type);

// The first body, which may hold NUL bytes.
std::optional<std::string_view> body_of(const osip_message_t& message);

// Adds the Content-Type and the body, which may hold NUL bytes. No header is added after it.
void set_body(osip_message_t& message, std::string_view content_type, std::string_view body);

void vias_copy(const osip_message_t& from, osip_message_t& to);
void record_routes_copy(const osip_message_t& from, osip_message_t& to);

// False when `from` has no Via.
bool top_via_copy(const osip_message_t& from, osip_message_t& to);
void copy_addresses(const osip_list_t& from, osip_list_t& to);

// Takes the Via and the credentials from a request that is to be sent afresh.
void strip_for_resending(osip_message_t& request);

// The text between the first two double quotes, or all of a text that has none.
std::string unq(const char* text);

sip_challenge clone_challenge(const osip_www_authenticate_t* challenge);
sip_credentials clone_credentials(const osip_authorization_t* credentials);

} // namespace sipua
