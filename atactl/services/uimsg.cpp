#include "services/uimsg.h"

#include <algorithm>

#include "base/settings.h"

namespace atactl {
namespace {

constexpr size_t longest_name = 31;
constexpr size_t longest_value = 127;
constexpr size_t most_attributes = 16;

std::string add_type_line(std::string_view type) {
    const std::string name(type);
    return name + " " + name + " ui/1.0\n";
}

std::string attribute_line(const ui_attribute& attribute) {
    return attribute.name + ": " + blank_controls(attribute.value) + "\n";
}

std::string attribute_lines(const ui_attributes& attributes) {
    std::string lines;
    for (const ui_attribute& attribute : attributes)
        lines += attribute_line(attribute);
    return lines;
}

std::string_view conn_readline(std::string_view& rest) {
    std::string_view line = before(before(rest, '\n'), '\0');
    rest = after(rest, '\n');
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

std::string_view leading_name(std::string_view line, bool with_blanks) {
    const auto end = std::ranges::find_if_not(line, [&](char c) {
        return is_alphanumeric(c) || c == '_' || c == '-' || (with_blanks && c == ' ');
    });
    return line.substr(0, std::min<size_t>(end - line.begin(), longest_name));
}

} // namespace

std::string pack_event(std::string_view type, const ui_attributes& attributes) {
    return cut(add_type_line(type) + attribute_lines(attributes) + "\n\n", longest_uimsg - 1);
}

std::string pack_ack(const uimsg& received, const ui_attributes& own) {
    const std::string end = attribute_lines(own) + "\n";
    std::string text = add_type_line(received.type);
    for (const ui_attribute& attribute : received.attrs) {
        const std::string line = attribute_line(attribute);
        if (!attribute.name.empty() && text.size() + line.size() + end.size() <= longest_uimsg)
            text += line;
    }
    return text + end;
}

std::string add_content_len(int length) {
    return strfmt("Content-Length: %d\n", length);
}

std::optional<ui_attribute> parse_attr(std::string_view line) {
    const std::string_view name = leading_name(line, true);
    const std::string_view rest = line.substr(name.size());
    if (!rest.starts_with(':') && (rest.size() < 2 || rest[1] != ' '))
        return std::nullopt;
    return ui_attribute{std::string(name),
                        cut(rest.substr(std::min<size_t>(2, rest.size())), longest_value)};
}

std::optional<uimsg> receive_and_parse_uimsg(std::string_view datagram, std::string* invalid_line) {
    const std::string_view first = conn_readline(datagram);
    if (first.empty())
        return std::nullopt;
    uimsg message;
    message.type = leading_name(first, false);

    int content_length = 0;
    while (message.attrs.size() < most_attributes) {
        const std::string_view line = conn_readline(datagram);
        if (line.empty())
            break;
        auto attribute = parse_attr(line);
        if (!attribute) {
            if (invalid_line)
                *invalid_line = line;
            return std::nullopt;
        }
        if (iequals(attribute->name, "Content-Length"))
            content_length = to_int(attribute->value);
        message.attrs.push_back(std::move(*attribute));
    }
    message.body = cut(datagram, std::max(content_length, 0));
    return message;
}

int get_seqnum(const uimsg& message) {
    int seqnum = -1;
    for (const ui_attribute& attribute : message.attrs) {
        if (istarts_with(attribute.name, "seqnum"))
            seqnum = to_number(attribute.value);
    }
    return seqnum;
}

} // namespace atactl
