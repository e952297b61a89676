#include "net/avs.h"

#include <cstdlib>

#include "kit/log.h"
#include "platform/clock.h"
#include "platform/md5.h"

namespace sipua {
namespace {

constexpr size_t clear_size = 2; // the row and the factor
constexpr size_t header_size = 4;

// Scrambles and unscrambles alike.
bytes xor_pass(const avs_table& table, bytes frame) {
    for (size_t i = clear_size; i < frame.size(); ++i)
        frame[i] ^= table[frame[0] * avs_row_size + (i - clear_size) % avs_row_size] ^ frame[1];
    return frame;
}

std::optional<bytes> TKPT_DeSecret(const avs_table& table, byte_view frame) {
    const bytes clear = xor_pass(table, to_bytes(frame));
    byte_reader in(clear);
    const uint8_t row = in.u8();
    const uint8_t factor = in.u8();
    const uint16_t length = in.be16();
    LOG("SCNo=%d Factor=%d raw_len=%d len=%d", row, factor, static_cast<int>(frame.size()), length);
    if (!in.ok() || length != frame.size())
        return std::nullopt;
    return to_bytes(in.rest());
}

// Leaves the state of rand() alone, from which others draw.
unsigned first_draw(unsigned seed) {
    return ::rand_r(&seed);
}

} // namespace

avs_table default_avs_table() {
    avs_table table{};
    for (size_t row = 0; row < table.size() / avs_row_size; ++row)
        std::ranges::copy(MD5(byte_writer().put("avs").u8(row).data()), &table[row * avs_row_size]);
    return table;
}

bytes TKPT_Secret(const avs_table& table, byte_view datagram, uint8_t row, uint8_t factor) {
    byte_writer out;
    out.u8(row).u8(factor).be16(header_size + datagram.size()).put(datagram);
    return xor_pass(table, out.take());
}

bool check_packet(const avs_table& table, byte_view frame) {
    return TKPT_DeSecret(table, frame).has_value();
}

std::optional<bytes> avs_encrypt(const avs_table& table, byte_view datagram) {
    if (datagram.empty())
        return std::nullopt;
    const auto now = static_cast<unsigned>(wall_clock());
    const unsigned drawn = first_draw(now);
    const auto row = static_cast<uint8_t>(drawn);
    const auto factor = static_cast<uint8_t>(first_draw(now | drawn));
    LOG("SCNo=%d Factor=%d", row, factor);
    return TKPT_Secret(table, datagram, row, factor);
}

std::optional<bytes> avs_decrypt(const avs_table& table, byte_view frame) {
    if (frame.size() <= header_size)
        return std::nullopt;
    return TKPT_DeSecret(table, frame);
}

} // namespace sipua
