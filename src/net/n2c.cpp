#include "net/n2c.h"

#include <bitset>
#include <numeric>

#include "kit/log.h"
#include "platform/md5.h"
#include "platform/text.h"

namespace sipua {
namespace {

constexpr uint16_t frame_id = 1;
constexpr size_t shortest_frame = 9;
constexpr int error_empty = 1;

bytes substitute(const std::array<uint8_t, MapSize>& table, byte_view data) {
    bytes result = to_bytes(data);
    for (uint8_t& byte : result)
        byte = table[byte];
    return result;
}

n2c_ctx with_inverse(byte_view permutation) {
    n2c_ctx ctx;
    for (size_t plain = 0; plain < MapSize; ++plain) {
        ctx.EncodeMapTable[plain] = permutation[plain];
        ctx.DecodeMapTable[permutation[plain]] = plain;
    }
    return ctx;
}

} // namespace

std::optional<n2c_ctx> create_n2c_crypt(byte_view encode_table) {
    std::bitset<MapSize> seen;
    for (const uint8_t value : encode_table)
        seen[value] = true;
    if (encode_table.size() != MapSize || !seen.all())
        return std::nullopt;
    return with_inverse(encode_table);
}

n2c_ctx init_security_map() {
    bytes values(MapSize);
    std::iota(values.begin(), values.end(), 0);
    std::ranges::sort(values, {},
                      [](uint8_t value) { return MD5(byte_writer().put("n2c").u8(value).data()); });
    return with_inverse(values);
}

std::optional<bytes> n2c_map_encrypt(const n2c_ctx& ctx, byte_view datagram) {
    if (datagram.empty()) {
        LOG("Encode error: code: : %d", error_empty);
        return std::nullopt;
    }
    byte_writer out;
    out.be16(frame_id).be16(datagram.size()).put(substitute(ctx.EncodeMapTable, datagram));
    return out.take();
}

std::optional<bytes> n2c_map_decrypt(const n2c_ctx& ctx, byte_view frame) {
    byte_reader in(frame);
    const uint16_t id = in.be16();
    const uint16_t length = in.be16();
    if (frame.size() < shortest_frame || id != frame_id || length != in.remaining()) {
        LOG_FAILED();
        return std::nullopt;
    }
    return substitute(ctx.DecodeMapTable, in.rest());
}

void dump(byte_view data) {
    std::string text;
    for (const uint8_t byte : data)
        text += strfmt("%x ", byte);
    print_out("%s\n", text.c_str());
}

} // namespace sipua
