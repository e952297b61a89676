#include "hw/cid_codec.h"

#include <numeric>

#include "hw/dsp_message.h"
#include "platform/text.h"

namespace atactl {
namespace {

constexpr uint8_t sdmf_type = 0x04;
constexpr uint8_t mdmf_type = 0x80;
constexpr size_t framing = 3; // type, length and checksum
constexpr size_t longest_message = 100;
constexpr size_t sdmf_date_size = 8;

enum parameter : uint8_t { date_parameter = 1, number_parameter = 2, name_parameter = 7 };

constexpr size_t bits_per_byte = 10; // with the start and the stop bit
constexpr size_t bits_per_frame = 36;
constexpr size_t samples_per_frame = 240; // 30 ms at 8 kHz

uint8_t byte_sum(byte_view data) {
    return std::accumulate(data.begin(), data.end(), 0U);
}

void put_parameter(byte_writer& out, parameter type, std::string_view text) {
    if (!text.empty())
        out.u8(type).u8(text.size()).put(text);
}

void put_serial(std::vector<bool>& bits, uint8_t byte) {
    bits.push_back(false);
    for (int bit = 0; bit < 8; ++bit)
        bits.push_back(byte >> bit & 1);
    bits.push_back(true);
}

void put_marks(std::vector<bool>& bits, size_t byte_times) {
    bits.resize(bits.size() + byte_times * bits_per_byte, true);
}

// As much of the field as is there.
std::string take_text(byte_reader& in, size_t size, size_t limit) {
    return cut(in.text(std::min(size, in.remaining())), limit);
}

bool length_is_right(byte_view message) {
    return message.size() >= framing && message.size() == message[1] + framing;
}

// What lies between the header and the checksum, bounded by the data that is there.
byte_reader open_body(byte_view message, received_cid& result) {
    result.remarks.push_back(strfmt("strling len is %d", message[1]));
    if (byte_sum(message) != 0)
        result.remarks.emplace_back(" bad checksum ");
    return byte_reader(message.subspan(2, std::min<size_t>(message[1], message.size() - framing)));
}

received_cid refused(const char* reason) {
    received_cid result;
    result.remarks.emplace_back(reason);
    return result;
}

} // namespace

std::optional<bytes> vpCidInit(const cid_info& caller) {
    byte_writer parameters;
    put_parameter(parameters, date_parameter, caller.date);
    put_parameter(parameters, number_parameter, caller.number);
    put_parameter(parameters, name_parameter, caller.name);
    if (parameters.size() + framing > longest_message)
        return std::nullopt;
    byte_writer out;
    out.u8(mdmf_type).u8(parameters.size()).put(parameters.data());
    return out.u8(-byte_sum(out.data())).take();
}

std::vector<bool> vpCidGenerate(byte_view message, bool seizure) {
    constexpr size_t seizure_bytes = 30;
    std::vector<bool> bits;
    for (size_t count = 0; seizure && count < seizure_bytes; ++count)
        put_serial(bits, 0x55);
    put_marks(bits, seizure ? 18 : 30);
    for (const uint8_t byte : message)
        put_serial(bits, byte);
    put_marks(bits, 3);
    return bits;
}

std::vector<bytes> fsk_frames(const std::vector<bool>& bits) {
    std::vector<bytes> frames;
    for (size_t first = 0; first < bits.size(); first += bits_per_frame) {
        const size_t count = std::min(bits_per_frame, bits.size() - first);
        const size_t words = 1 + (count + 15) / 16;
        const size_t sequence = frames.size();
        byte_writer out;
        out.u8(0xFE).u8(0).u8(words).u8(sequence).le16(sequence * samples_per_frame).le16(count);
        const size_t header = out.size();
        bytes frame = out.zeros(dsp_packet_size - header).take();
        for (size_t bit = 0; bit < count; ++bit)
            frame[header + bit / 8] |= (bits[first + bit] ? 1 : 0) << bit % 8;
        frames.push_back(std::move(frame));
    }
    return frames;
}

received_cid vpCidParse(byte_view message) {
    const uint8_t type = byte_reader(message).u8();
    received_cid result = type == sdmf_type   ? sdmf_parser(message)
                          : type == mdmf_type ? mdmf_parser(message)
                                              : received_cid{};
    result.remarks.insert(result.remarks.begin(), strfmt("message type is %x", type));
    return result;
}

received_cid sdmf_parser(byte_view message) {
    if (message.empty() || message[0] != sdmf_type)
        return refused("not SDMF");
    received_cid result;
    if (!length_is_right(message))
        result.remarks.emplace_back("bad length");
    if (message.size() < framing)
        return result;
    byte_reader in = open_body(message, result);
    cid_info& caller = result.caller.emplace();
    caller.date = take_text(in, sdmf_date_size, cid_info::longest_date);
    caller.number = take_text(in, in.remaining(), cid_info::longest_text);
    return result;
}

received_cid mdmf_parser(byte_view message) {
    if (message.empty() || message[0] != mdmf_type)
        return refused("not MDMF");
    if (!length_is_right(message))
        return refused("bad length");
    received_cid result;
    result.multiple_format = true;
    cid_info& caller = result.caller.emplace();
    for (byte_reader in = open_body(message, result); in.remaining() > 2;) {
        const uint8_t type = in.u8();
        const uint8_t size = in.u8();
        const std::string text = take_text(in, size, cid_info::longest_text);
        if (type == date_parameter)
            caller.date = cut(text, cid_info::longest_date);
        else if (type == number_parameter)
            caller.number = text;
        else if (type == name_parameter)
            caller.name = text;
        else
            result.remarks.emplace_back("unknown");
    }
    return result;
}

} // namespace atactl
