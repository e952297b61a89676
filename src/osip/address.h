// URIs and addresses. They are put together field by field, so that the library escapes a user
// part and no text from outside can change their shape.
#pragma once

#include <optional>

#include "osip/handles.h"

namespace sipua {

constexpr uint16_t default_sip_port = 5060;

// "sip:user@host", or "sip:host" without a user. The host may carry its port.
sip_uri make_uri(std::string_view user, std::string_view host);

// "sip:" and the text, written exactly so.
sip_uri make_verbatim_uri(std::string_view text);

sip_uri clone_uri(const osip_uri_t* uri);

// The URI without its parameters and headers.
sip_uri plain_uri(const osip_uri_t* uri);

std::string uri_text(const osip_uri_t* uri);
std::string user_of(const osip_uri_t* uri);
uint16_t port_of(const osip_uri_t& uri);

// `name <uri>`; the name is written as given, quotes included.
sip_address make_address(sip_uri uri, std::string_view name = {});

// The name in quotes before the URI, or without a name the URI alone, without angle brackets.
sip_address make_identity(sip_uri uri, std::string_view display_name);

// Null unless the text is an address with a SIP URI.
sip_address parse_address(std::string_view text);

sip_address clone_address(const osip_from_t* address);
std::string address_text(const osip_from_t* address);
std::string user_of(const osip_from_t* address);

// Every character but letters, digits, "-" and "." written as "%XX".
std::string uri_escape(std::string_view text);

// Adds a URI header whose value is escaped already, which the library would escape once more.
void add_escaped_uri_header(osip_uri_t*& uri, std::string_view name, std::string_view value);

// A parameter or URI header by name, ignoring case; empty when it has no value.
std::optional<std::string> find_param(const osip_list_t& params, std::string_view name);
void set_param(osip_list_t& params, std::string_view name, std::string_view value);

// Empty when there is none.
std::string tag_of(const osip_from_t* address);
void set_tag(osip_from_t& address, std::string_view tag);

} // namespace sipua
