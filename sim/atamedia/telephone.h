// The handset of telephone N, as two WAV files in /var/run/audio: it says N.in.wav over and over,
// and what it hears is added to N.out.wav. Either file may be replaced or removed at any time.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "sim/atamedia/audio.h"

namespace sim {

class telephone {
public:
    explicit telephone(int number);

    // Silence when there is no file, or none in our format.
    audio_frame speak();

    // Each run of the program begins a new recording, if the folder exists.
    void hear(const audio_frame& frame);

private:
    using file_version = std::tuple<uint64_t, int64_t, int64_t, int64_t>;

    void load_speech_if_changed();
    bool record(const audio_frame& frame);

    std::string in_path_;
    file_version in_version_{};
    std::vector<int16_t> speech_;
    size_t position_ = 0;

    std::string out_path_;
    bool recording_ = false;
    bool complained_ = false;
};

} // namespace sim
