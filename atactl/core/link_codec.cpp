#include "core/link_codec.h"

#include "hw/dsp_message.h"
#include "platform/text.h"

namespace atactl {
namespace {

constexpr size_t line_limit = 255;
constexpr size_t longest_cdr_text = 127;
constexpr size_t longest_call_id = 63;

// Takes the text up to the next blank, which must be there.
std::optional<std::string_view> take_word(std::string_view& text) {
    text = trim_left(text);
    if (!contains(text, " "))
        return std::nullopt;
    const std::string_view word = before(text, ' ');
    text = after(text, ' ');
    return word;
}

} // namespace

link_lines split_link_lines(std::string_view data) {
    link_lines result;
    for (; !data.empty(); data = after(data, '\n')) {
        const std::string_view line = before(data, '\n');
        if (line.size() < line_limit)
            result.lines.emplace_back(before(line, '\0'));
        else
            ++result.overflows;
    }
    return result;
}

cid_info parse_cid(std::string_view text) {
    text = before(text, ')');
    cid_info caller;
    caller.number = cut(before(text, ','), cid_info::longest_text);
    caller.name = cut(after(text, ','), cid_info::longest_text);
    return caller;
}

std::optional<link_cdr> parse_cdr(std::string_view text) {
    text = trim_left(text);
    if (text.empty())
        return std::nullopt;
    link_cdr record;
    record.incoming = text.front() == 'I';
    text.remove_prefix(1);

    // The name ends at the last quote, so that a caller cannot put figures of its own behind it.
    const auto number = take_word(text);
    text = after(text, '"');
    const size_t name_end = text.rfind('"');
    if (!number || name_end == std::string_view::npos)
        return std::nullopt;
    record.number = cut(*number, longest_cdr_text);
    record.name = cut(text.substr(0, name_end), longest_cdr_text);
    text.remove_prefix(name_end + 1);

    const auto start = take_word(text);
    if (!start)
        return std::nullopt;
    record.start = to_unsigned(*start);
    text = trim_left(text);
    record.duration = to_unsigned(before(text, ' '));
    record.call_id = cut(trim_left(after(text, ' ')), longest_call_id);
    return record;
}

std::optional<char> parse_dtmf(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    if (std::ranges::all_of(text, is_digit))
        return key_of_code(to_int(text));
    return text.front();
}

} // namespace atactl
