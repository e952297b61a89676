// The N2C frame: an id and the datagram's length in the clear, then the datagram with every byte
// replaced through a table.
#pragma once

#include <array>
#include <optional>

#include "platform/bytes.h"

namespace sipua {

constexpr size_t MapSize = 256;

struct n2c_ctx {
    std::array<uint8_t, MapSize> EncodeMapTable{};
    std::array<uint8_t, MapSize> DecodeMapTable{};
};

// Nothing unless the table holds every byte value once.
std::optional<n2c_ctx> create_n2c_crypt(byte_view encode_table);

// The tables that apply when none is configured. Deployed devices rely on them: they must not
// change.
n2c_ctx init_security_map();

// The frame; nothing for an empty datagram.
std::optional<bytes> n2c_map_encrypt(const n2c_ctx& ctx, byte_view datagram);

// The datagram; nothing when this is no frame.
std::optional<bytes> n2c_map_decrypt(const n2c_ctx& ctx, byte_view frame);

// Prints the bytes in hex on standard output, for debugging.
void dump(byte_view data);

} // namespace sipua
