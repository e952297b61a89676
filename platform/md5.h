// MD5 in one call, on top of libmd.
#pragma once

#include <array>

#include "platform/bytes.h"

using md5_digest = std::array<uint8_t, 16>;

md5_digest MD5(byte_view data);
