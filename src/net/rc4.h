// The RC4 stream cipher, which some softswitches expect around SIP. Every datagram starts a fresh
// keystream.
#pragma once

#include <array>

#include "platform/bytes.h"

namespace sipua {

struct rc4_ctx {
    uint8_t x = 0;
    uint8_t y = 0;
    std::array<uint8_t, 256> state{};
};

// An empty key works as the one-byte key 0.
rc4_ctx rc4_setup(byte_view key);

void rc4_crypt(rc4_ctx& ctx, std::span<uint8_t> data);

// One whole datagram, in either direction.
bytes rc4_datagram(std::string_view key, byte_view datagram);

} // namespace sipua
