#include "net/fast.h"

#include "kit/log.h"

namespace sipua {
namespace {

constexpr uint32_t cycles = 8;
constexpr uint32_t delta = 0x9E3779B9;

struct block {
    uint32_t y;
    uint32_t z;
};

uint32_t mix(uint32_t half) {
    return (half << 4 ^ half >> 5) + half;
}

block encipher_new(block b, const xtea_key& key) {
    for (uint32_t cycle = 0, sum = 0; cycle < cycles; ++cycle) {
        b.y += mix(b.z) ^ (sum + key[sum & 3]);
        sum += delta;
        b.z += mix(b.y) ^ (sum + key[sum >> 11 & 3]);
    }
    return b;
}

block decipher_new(block b, const xtea_key& key) {
    for (uint32_t cycle = 0, sum = cycles * delta; cycle < cycles; ++cycle) {
        b.z -= mix(b.y) ^ (sum + key[sum >> 11 & 3]);
        sum -= delta;
        b.y -= mix(b.z) ^ (sum + key[sum & 3]);
    }
    return b;
}

bool each_block(block (*transform)(block, const xtea_key&), const xtea_key& key,
                std::span<uint8_t> data) {
    if (data.size() % fast_block_size != 0)
        return false;
    byte_writer out;
    for (byte_reader in(data); in.remaining() > 0;) {
        const uint32_t y = in.be32();
        const block done = transform({y, in.be32()}, key);
        out.be32(done.y).be32(done.z);
    }
    std::ranges::copy(out.data(), data.begin());
    return true;
}

} // namespace

bool set_crypto_key(xtea_key& key, byte_view raw) {
    if (raw.size() != sizeof key)
        return false;
    byte_reader in(raw);
    for (uint32_t& word : key)
        word = in.le32();
    return true;
}

bool fast_encrypt(const xtea_key& key, std::span<uint8_t> data) {
    return each_block(encipher_new, key, data);
}

bool fast_decrypt(const xtea_key& key, std::span<uint8_t> data) {
    return each_block(decipher_new, key, data);
}

bytes fast_wrap(const xtea_key& key, byte_view datagram) {
    const std::string spaces(fast_block_size - (datagram.size() + 1) % fast_block_size, ' ');
    bytes frame = byte_writer().put(spaces).put(datagram).u8(0).take();
    fast_encrypt(key, frame);
    return frame;
}

std::optional<bytes> fast_unwrap(const xtea_key& key, byte_view frame) {
    bytes text = to_bytes(frame);
    if (!fast_decrypt(key, text)) {
        LOG("fast_decrypt() error: len=%d", static_cast<int>(frame.size()));
        return std::nullopt;
    }
    text.erase(text.begin(), std::ranges::find_if(text, [](uint8_t byte) { return byte != ' '; }));
    if (!text.empty() && text.back() == 0)
        text.pop_back();
    return text;
}

} // namespace sipua
