// The bounds-checked reader and writer through which every binary wire format passes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using bytes = std::vector<uint8_t>;
using byte_view = std::span<const uint8_t>;

inline byte_view as_bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string_view as_text(byte_view data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

inline bytes to_bytes(byte_view data) {
    return {data.begin(), data.end()};
}

// Reading past the end gives zeros and clears ok(), so a decoder checks once, when it is done.
class byte_reader {
public:
    explicit byte_reader(byte_view data) : rest_(data) {}

    bool ok() const { return ok_; }
    size_t remaining() const { return rest_.size(); }

    byte_view take(size_t size) {
        if (size > rest_.size()) {
            ok_ = false;
            rest_ = {};
            return {};
        }
        const byte_view taken = rest_.first(size);
        rest_ = rest_.subspan(size);
        return taken;
    }
    byte_view rest() { return take(rest_.size()); }
    void skip(size_t size) { take(size); }

    uint8_t u8() {
        const byte_view taken = take(1);
        return taken.empty() ? 0 : taken[0];
    }
    uint16_t be16() { return static_cast<uint16_t>(big_endian(2)); }
    uint32_t be32() { return big_endian(4); }
    uint16_t le16() { return static_cast<uint16_t>(little_endian(2)); }
    uint32_t le32() { return little_endian(4); }

    // A field of fixed size that holds a text padded with NUL bytes.
    std::string text(size_t size) {
        const std::string_view field = as_text(take(size));
        return std::string(field.substr(0, field.find('\0')));
    }

private:
    uint32_t big_endian(size_t size) {
        uint32_t value = 0;
        for (const uint8_t byte : take(size))
            value = value << 8 | byte;
        return value;
    }
    uint32_t little_endian(size_t size) {
        uint32_t value = 0;
        unsigned shift = 0;
        for (const uint32_t byte : take(size)) {
            value |= byte << shift;
            shift += 8;
        }
        return value;
    }

    byte_view rest_;
    bool ok_ = true;
};

class byte_writer {
public:
    size_t size() const { return data_.size(); }
    const bytes& data() const { return data_; }
    bytes take() { return std::move(data_); }

    byte_writer& u8(uint8_t value) {
        data_.push_back(value);
        return *this;
    }
    byte_writer& be16(uint16_t value) { return u8(value >> 8).u8(value & 0xFF); }
    byte_writer& be32(uint32_t value) { return be16(value >> 16).be16(value & 0xFFFF); }
    byte_writer& le16(uint16_t value) { return u8(value & 0xFF).u8(value >> 8); }
    byte_writer& le32(uint32_t value) { return le16(value & 0xFFFF).le16(value >> 16); }

    byte_writer& zeros(size_t count) {
        data_.resize(data_.size() + count);
        return *this;
    }
    byte_writer& put(byte_view data) {
        zeros(data.size());
        std::copy_backward(data.begin(), data.end(), data_.end());
        return *this;
    }
    byte_writer& put(std::string_view text) { return put(as_bytes(text)); }

    // A field of fixed size; the text is cut so that at least one NUL byte ends it.
    byte_writer& text(std::string_view text, size_t size) {
        text = text.substr(0, size - 1);
        return put(text).zeros(size - text.size());
    }

private:
    bytes data_;
};
