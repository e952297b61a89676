// Bytes for tests of wire formats: written in hex, or drawn at random.
#pragma once

#include <random>

#include "platform/bytes.h"
#include "platform/text.h"

// Blanks are ignored.
inline bytes hex(std::string_view text) {
    const std::string digits = replace_all(std::string(text), " ", "");
    bytes result;
    for (size_t i = 0; i < digits.size(); i += 2)
        result.push_back(std::stoi(digits.substr(i, 2), nullptr, 16));
    return result;
}

inline bytes ascii(std::string_view text) {
    return to_bytes(as_bytes(text));
}

inline bytes operator+(const bytes& front, const bytes& back) {
    return byte_writer().put(front).put(back).take();
}

inline bytes part(const bytes& data, size_t from, size_t size = std::dynamic_extent) {
    return to_bytes(byte_view(data).subspan(from, size));
}

// The sample with a few bytes changed and, half of the time, another length.
inline bytes damaged(bytes sample, std::minstd_rand& random) {
    for (int changes = 0; changes < 3; ++changes)
        sample[random() % sample.size()] = random() % 2 ? random() : random() % 12;
    if (random() % 2)
        sample.resize(random() % (2 * sample.size()));
    return to_bytes(sample); // no spare capacity, so that the sanitizer sees every overrun
}
