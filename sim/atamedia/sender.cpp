#include "sim/atamedia/sender.h"

#include <utility>

#include "platform/random.h"

namespace sim {

namespace {

// A key is reported every 20 ms while it is down. Its end is reported three times (RFC 2833,
// section 3.6), and the time that takes is also the gap before the next key.
constexpr int key_report_interval = 20 * samples_per_ms;
constexpr int key_down_time = 100 * samples_per_ms;
constexpr int key_total_time = key_down_time + 2 * key_report_interval;
constexpr int key_volume = 10; // in -dBm0
constexpr int end_bit = 0x80;
constexpr size_t max_waiting_keys = 64;

} // namespace

rtp_sender::rtp_sender()
    : ssrc_(random_u32()), sequence_(random_u32()), timestamp_(random_u32()),
      next_frame_(monotonic_now()) {}

void rtp_sender::resume(time_point now) {
    const auto pause = std::max(std::chrono::floor<milliseconds>(now - next_frame_), 0ms);
    timestamp_ += pause.count() * samples_per_ms;
    next_frame_ = now;
    marker_ = true;
    unsent_.clear();
    keys_.clear();
}

bool rtp_sender::press_key(uint8_t payload_type, uint8_t event) {
    if (keys_.size() >= max_waiting_keys)
        return false;
    keys_.push_back({payload_type, event});
    return true;
}

std::vector<bytes> rtp_sender::advance(const audio_frame& frame, const audio_format& format) {
    timestamp_ += frame_samples;
    next_frame_ += frame_time;
    std::vector<bytes> due;
    if (!keys_.empty()) {
        unsent_.clear();
        advance_key(keys_.front(), due);
        if (keys_.front().elapsed == key_total_time)
            keys_.pop_front();
        return due;
    }
    unsent_.insert(unsent_.end(), frame.begin(), frame.end());
    while (unsent_.size() >= format.packet_samples) {
        bytes payload;
        for (const int16_t sample : std::span(unsent_).first(format.packet_samples))
            payload.push_back(g711_encode(format.law, sample));
        due.push_back(packet(format.payload_type, timestamp_ - unsent_.size(), payload));
        unsent_.erase(unsent_.begin(), unsent_.begin() + payload.size());
    }
    return due;
}

void rtp_sender::advance_key(key_press& key, std::vector<bytes>& due) {
    key.elapsed += frame_samples;
    if (key.elapsed % key_report_interval != 0)
        return;
    byte_writer report;
    report.u8(key.event).u8((key.elapsed >= key_down_time ? end_bit : 0) | key_volume);
    report.be16(std::min(key.elapsed, key_down_time));
    marker_ = key.elapsed == key_report_interval;
    due.push_back(packet(key.payload_type, timestamp_ - key.elapsed, report.data()));
    marker_ = key.elapsed == key_total_time;
}

bytes rtp_sender::packet(uint8_t payload_type, uint32_t timestamp, byte_view payload) {
    return encode_rtp(
        {std::exchange(marker_, false), payload_type, sequence_++, timestamp, ssrc_, payload});
}

} // namespace sim
