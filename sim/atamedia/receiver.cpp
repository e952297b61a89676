/*
 * Turns received packets into samples and hands them out in frames of 10 ms. Audio and key events
 * both end in place, which puts samples into waiting_ according to their timestamps, and play
 * takes them from the front. The two share one rule: the first sample waiting belongs to
 * timestamp_, so whatever removes samples must move that too.
 */
#include "sim/atamedia/receiver.h"

#include <cmath>
#include <numbers>

namespace sim {

namespace {

constexpr int playout_delay = 60 * samples_per_ms;
constexpr int max_delay = 1000 * samples_per_ms;

// Rows of four, as on the keypad: '6' is at position 6, hence row 1 and column 2, which are 770
// and 1477 Hz.
constexpr std::string_view keypad = "123A456B789C*0#D";
constexpr std::array row_hertz = {697, 770, 852, 941};
constexpr std::array column_hertz = {1209, 1336, 1477, 1633};
// Two waves of this height add up to at most 14000, well within 16 bits.
constexpr double key_amplitude = 7000;

int16_t key_sample(char key, int position) {
    const auto wave = [&](int hertz) {
        return key_amplitude * std::sin(2 * std::numbers::pi * hertz * position / sample_rate);
    };
    const size_t place = keypad.find(key);
    return static_cast<int16_t>(wave(row_hertz[place / column_hertz.size()]) +
                                wave(column_hertz[place % column_hertz.size()]));
}

} // namespace

void rtp_receiver::take_audio(const rtp_packet& packet, g711_law law) {
    std::vector<int16_t> samples;
    for (const uint8_t code : packet.payload)
        samples.push_back(g711_decode(law, code));
    place(packet.ssrc, packet.timestamp, samples);
}

void rtp_receiver::take_key_event(const rtp_packet& packet) {
    byte_reader in(packet.payload);
    const uint8_t event = in.u8();
    in.skip(1);
    const int duration = in.be16();
    if (!in.ok() || event >= event_keys.size())
        return;
    // A new timestamp means a new key, while repeated reports of one key share theirs.
    if (key_timestamp_ != packet.timestamp) {
        key_timestamp_ = packet.timestamp;
        key_placed_ = 0;
    }
    // Must be read before the loop raises key_placed_. After reports of 160 and then 320 samples,
    // the second adds only samples 160 to 319, and a repeat adds none.
    const uint32_t start = packet.timestamp + key_placed_;
    std::vector<int16_t> samples;
    while (key_placed_ < duration)
        samples.push_back(key_sample(event_keys[event], key_placed_++));
    place(packet.ssrc, start, samples);
}

void rtp_receiver::place(uint32_t ssrc, uint32_t timestamp, const std::vector<int16_t>& samples) {
    if (samples.empty())
        return;
    // The signed difference survives the wrap of the timestamp: from 0xFFFFFFF0 to 0x10 is 32
    // samples ahead.
    auto offset = static_cast<int32_t>(timestamp - timestamp_);
    // A late packet with nothing waiting behind it means that the whole stream has fallen back.
    if (ssrc_ != ssrc || offset > max_delay || (offset < 0 && waiting_.empty())) {
        ssrc_ = ssrc;
        // A stream that starts afresh is put 480 samples ahead, so 60 ms of silence are played
        // first.
        offset = playout_delay;
        timestamp_ = timestamp - offset;
        waiting_.clear();
    }
    if (offset < 0)
        return;
    // New room is filled with zeros, which is the silence of a gap. Packets out of order land in
    // their place, and a duplicate overwrites itself.
    waiting_.resize(std::max(waiting_.size(), offset + samples.size()));
    std::ranges::copy(samples, waiting_.begin() + offset);
}

audio_frame rtp_receiver::play() {
    audio_frame frame{};
    const auto end = waiting_.begin() + std::min(waiting_.size(), frame.size());
    std::copy(waiting_.begin(), end, frame.begin());
    waiting_.erase(waiting_.begin(), end);
    // Time moves on by a whole frame even when nothing was waiting.
    timestamp_ += frame_samples;
    return frame;
}

} // namespace sim
