#include "hw/dsp_message.h"

namespace atactl {

std::optional<dsp_message> parse_dsp_message(byte_view packet) {
    constexpr size_t rest_of_header = 5;
    byte_reader in(packet);
    dsp_message message;
    message.type = static_cast<dsp_event>(in.u8());
    switch (message.type) {
    case dsp_event::key:
        in.skip(rest_of_header);
        message.value = in.u8();
        break;
    case dsp_event::tone:
        in.skip(rest_of_header);
        message.value = in.le16();
        break;
    case dsp_event::hook:
        in.skip(rest_of_header + 2);
        message.value = in.u8();
        break;
    case dsp_event::caller_id: {
        in.skip(rest_of_header);
        const size_t count = in.u8();
        message.value = in.u8();
        message.data = to_bytes(in.take(std::min(count, in.remaining())));
        if (message.data.size() == 2) // a single word arrives with its bytes swapped
            std::swap(message.data[0], message.data[1]);
        break;
    }
    default:
        break;
    }
    if (!in.ok())
        return std::nullopt;
    return message;
}

std::optional<char> key_of_code(int code) {
    constexpr std::string_view keys = "0123456789*#";
    if (code < 0 || static_cast<size_t>(code) >= keys.size())
        return std::nullopt;
    return keys[code];
}

const char* key_event(char key) {
    return key == '*' ? "StarKeyPress" : key == '#' ? "PoundKeyPress" : "DTMFKeyPress";
}

} // namespace atactl
