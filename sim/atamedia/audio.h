// Sound as atamedia handles it: 8 kHz, 16 bits, mono, moved along 10 ms at a time.
// One sample is one unit of an RTP timestamp.
#pragma once

#include <array>
#include <cstdint>

#include "platform/clock.h"

namespace sim {

constexpr int samples_per_ms = 8;
constexpr int sample_rate = 1000 * samples_per_ms;
constexpr milliseconds frame_time = 10ms;
constexpr int frame_samples = frame_time.count() * samples_per_ms;

using audio_frame = std::array<int16_t, frame_samples>;

} // namespace sim
