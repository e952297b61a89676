/*
 * Turns received bits into bytes, checks them as one message and picks the number and name out of
 * it; in the other direction it builds a message that carries the number alone.
 */
#include "sim/ataboard/caller_id.h"

#include <numeric>

namespace sim {
namespace {

constexpr uint8_t message_type = 0x80;
constexpr uint8_t number_parameter = 2;
constexpr uint8_t name_parameter = 7;

// The message follows the first run of marks that is too long to be part of a byte.
bytes bytes_after_marks(const std::vector<bool>& bits) {
    constexpr int least_marks = 40;
    constexpr int bits_per_byte = 10;
    auto at =
        std::find(std::search_n(bits.begin(), bits.end(), least_marks, true), bits.end(), false);
    bytes message;
    // Ten bits hold a byte: a 0 to start, eight data bits with the lowest first, and one more that
    // is passed over. Without 40 marks in a row the loop never runs and the message stays empty.
    for (; bits.end() - at >= bits_per_byte && !*at; at += bits_per_byte) {
        uint8_t byte = 0;
        for (int bit = 8; bit > 0; --bit)
            byte = byte << 1 | (at[bit] ? 1 : 0);
        message.push_back(byte);
    }
    return message;
}

uint8_t sum_of(const bytes& message) {
    return std::accumulate(message.begin(), message.end(), 0U);
}

} // namespace

std::optional<caller> read_caller_id(const std::vector<bool>& bits) {
    const bytes message = bytes_after_marks(bits);
    byte_reader in(message);
    const bool known_type = in.u8() == message_type;
    byte_reader parameters(in.take(in.u8()));
    // Exactly the checksum byte must be left behind the parameters, and it brings the sum of all
    // bytes to 0 modulo 256.
    if (!known_type || in.remaining() != 1 || sum_of(message) != 0)
        return std::nullopt;
    caller who;
    while (parameters.remaining() > 0) {
        const uint8_t type = parameters.u8();
        const std::string text = parameters.text(parameters.u8());
        if (type == number_parameter)
            who.number = text;
        else if (type == name_parameter)
            who.name = text;
    }
    return who;
}

bytes caller_id_message(const caller& who) {
    byte_writer out;
    out.u8(message_type).u8(2 + who.number.size());
    out.u8(number_parameter).u8(who.number.size()).put(who.number);
    // For 5551234 the bytes so far add up to 507, or 251 modulo 256, so the checksum is 5.
    return out.u8(-sum_of(out.data())).take();
}

} // namespace sim
