// The "ui/1.0" text format of billing version 2 and the line-information reports: a type line,
// "name: value" lines and an empty line, in one datagram. See docs/services.md.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace atactl {

constexpr size_t longest_uimsg = 512;

struct ui_attribute {
    std::string name;
    std::string value;

    bool operator==(const ui_attribute&) const = default;
};

using ui_attributes = std::vector<ui_attribute>;

struct uimsg {
    std::string type;
    ui_attributes attrs;
    std::string body;
};

// Control characters in a value become blanks, so no value can add a line.
std::string pack_event(std::string_view type, const ui_attributes& attributes);

// The answer to a message: as many of its attributes as leave room for our own.
std::string pack_ack(const uimsg& received, const ui_attributes& own);

std::string add_content_len(int length);

std::optional<ui_attribute> parse_attr(std::string_view line);

// Nothing for a datagram without a first line, or with a line that is no attribute. That line is
// handed back for the log.
std::optional<uimsg> receive_and_parse_uimsg(std::string_view datagram,
                                             std::string* invalid_line = nullptr);

// -1 when the message has none.
int get_seqnum(const uimsg& message);

} // namespace atactl
