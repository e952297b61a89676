#include "sim/atamedia/g711.h"

#include <algorithm>
#include <bit>

namespace sim {

namespace {

// A code is a sign bit, three bits of segment and four of step. Each law inverts some of them.
constexpr int sign_bit = 0x80;
constexpr int ulaw_inverted = 0xFF;
constexpr int alaw_inverted = 0x55;

// Added to a magnitude, it makes every µ-law segment begin at a power of two.
constexpr int ulaw_bias = 0x84;

int segment_of(int magnitude) {
    return static_cast<int>(std::bit_width(static_cast<unsigned>(magnitude) >> 8));
}

} // namespace

uint8_t g711_encode(g711_law law, int16_t sample) {
    const bool negative = sample < 0;
    const int magnitude = negative ? ~sample : sample;
    if (law == g711_law::ulaw) {
        const int biased = std::min(magnitude + ulaw_bias, INT16_MAX);
        const int segment = segment_of(biased);
        const int step = biased >> (segment + 3) & 0xF;
        return ((negative ? sign_bit : 0) | segment << 4 | step) ^ ulaw_inverted;
    }
    const int segment = segment_of(magnitude);
    const int step = magnitude >> (std::max(segment, 1) + 3) & 0xF;
    return ((negative ? 0 : sign_bit) | segment << 4 | step) ^ alaw_inverted;
}

int16_t g711_decode(g711_law law, uint8_t code) {
    const int bits = code ^ (law == g711_law::ulaw ? ulaw_inverted : alaw_inverted);
    const int segment = bits >> 4 & 7;
    const int step = bits & 0xF;
    // The middle of the step, above the start of its segment.
    const int middle = (step << 3) + 4;
    const int level = (0x80 + middle) << segment;
    if (law == g711_law::ulaw)
        return bits & sign_bit ? ulaw_bias - level : level - ulaw_bias;
    const int magnitude = segment == 0 ? middle << 1 : level;
    return bits & sign_bit ? magnitude : -magnitude;
}

} // namespace sim
