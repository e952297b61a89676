// SIP messages to and from the bytes of a datagram, with what the library's own parser and
// serialiser do differently put right.
#pragma once

#include <optional>

#include "osip/message.h"

namespace sipua {

// Prepares the library's parser, and keeps it from printing.
void sip_parser_start();

// Null unless the start line and the headers parse, and all five that RFC 3261 demands are there.
// A message whose body alone is broken is kept, without the body.
sip_event parse_sip_datagram(std::string_view datagram);

// The status code at the start of a message/sipfrag body.
std::optional<int> parse_sipfrag_status(std::string_view body);

// The text may hold NUL bytes. Empty when the message cannot be written.
std::string osip_message_to_str_route(const osip_message_t& message, bool omit_routes);

inline std::string message_text(const osip_message_t& message) {
    return osip_message_to_str_route(message, false);
}

} // namespace sipua
