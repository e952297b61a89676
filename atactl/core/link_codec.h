// The text that arrives from the user agent: its lines, and the fields of those that have any.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hw/cid_codec.h"

namespace atactl {

struct link_lines {
    std::vector<std::string> lines; // each ends at its first NUL
    int overflows = 0;              // the lines that were dropped for their length
};

// A line of 255 characters or more is dropped whole. Its end may be a stranger's name or text
// message, which must never be taken for a command.
link_lines split_link_lines(std::string_view data);

// "number,name)". The name is all that follows the first comma, so "Johnson, Al" stays whole.
cid_info parse_cid(std::string_view text);

struct link_cdr {
    bool incoming = false;
    std::string number;
    std::string name;
    uint32_t start = 0; // seconds since 1970; 0 for a call that was never answered
    uint32_t duration = 0;
    std::string call_id;
};

// What follows "CDR": direction, number, "name", start, duration and perhaps a call id.
std::optional<link_cdr> parse_cdr(std::string_view text);

// What follows "DTMF ": a key, or the code of a telephone event (RFC 4733). Nothing for an event
// that is no key of a telephone.
std::optional<char> parse_dtmf(std::string_view text);

} // namespace atactl
