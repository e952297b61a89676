// The two companding laws of ITU-T G.711, one byte for each sample.
#pragma once

#include <cstdint>

namespace sim {

enum class g711_law { ulaw, alaw };

uint8_t g711_encode(g711_law law, int16_t sample);
int16_t g711_decode(g711_law law, uint8_t code);

} // namespace sim
