// The avs frame: a row number and a factor in the clear, then the frame's length and the datagram,
// XORed with that row of a table and with the factor.
#pragma once

#include <array>
#include <optional>

#include "platform/bytes.h"

namespace sipua {

constexpr size_t avs_row_size = 16;
using avs_table = std::array<uint8_t, 256 * avs_row_size>;

// The table that applies when none is configured. Deployed devices rely on it: it must not change.
avs_table default_avs_table();

// The frame with the given row and factor.
bytes TKPT_Secret(const avs_table& table, byte_view datagram, uint8_t row, uint8_t factor);

// Whether the frame's length field holds its length.
bool check_packet(const avs_table& table, byte_view frame);

// The frame, with the row and the factor of the current second; nothing for an empty datagram.
std::optional<bytes> avs_encrypt(const avs_table& table, byte_view datagram);

// The datagram; nothing when this is no frame.
std::optional<bytes> avs_decrypt(const avs_table& table, byte_view frame);

} // namespace sipua
