// The "fast" cipher: the datagram between 1 to 8 spaces and a NUL, in independent blocks of XTEA
// with 8 cycles.
#pragma once

#include <array>
#include <optional>

#include "platform/bytes.h"

namespace sipua {

constexpr size_t fast_block_size = 8;
using xtea_key = std::array<uint32_t, 4>;

// Takes exactly 16 bytes, as four little-endian words.
bool set_crypto_key(xtea_key& key, byte_view raw);

// In place; false, and nothing done, unless the data is whole blocks.
bool fast_encrypt(const xtea_key& key, std::span<uint8_t> data);
bool fast_decrypt(const xtea_key& key, std::span<uint8_t> data);

// The padded and enciphered datagram.
bytes fast_wrap(const xtea_key& key, byte_view datagram);

// The datagram without its padding; nothing unless the frame is whole blocks.
std::optional<bytes> fast_unwrap(const xtea_key& key, byte_view frame);

} // namespace sipua
