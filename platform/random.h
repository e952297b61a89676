// Unpredictable numbers from the kernel, for identifiers that an outsider must not guess.
#pragma once

#include <cstdint>
#include <span>

void random_fill(std::span<uint8_t> out);
uint32_t random_u32();
