#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::string_view white_space = " \t\r\n\v\f";

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

long long read_number(std::string_view text, int base) {
    return std::strtoll(std::string(text).c_str(), nullptr, base);
}

} // namespace

std::string vstrfmt(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    char small[256];
    const size_t length = std::max(std::vsnprintf(small, sizeof small, format, args), 0);
    std::string text(small, std::min(length, sizeof small - 1));
    if (length >= sizeof small) {
        text.resize(length);
        std::vsnprintf(text.data(), length + 1, format, again);
    }
    va_end(again);
    return text;
}

std::string strfmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vstrfmt(format, args);
    va_end(args);
    return text;
}

std::string cut(std::string_view text, size_t limit) {
    return std::string(text.substr(0, limit));
}

std::string_view before(std::string_view text, char mark) {
    return text.substr(0, text.find(mark));
}

std::string_view after(std::string_view text, char mark) {
    const size_t at = text.find(mark);
    return text.substr(at == std::string_view::npos ? text.size() : at + 1);
}

std::string_view trim_left(std::string_view text) {
    return text.substr(std::min(text.find_first_not_of(white_space), text.size()));
}

std::string_view trim(std::string_view text) {
    text = trim_left(text);
    return text.substr(0, text.find_last_not_of(white_space) + 1);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces{before(text, separator)};
    while (pieces.back().size() < text.size()) {
        text = after(text, separator);
        pieces.push_back(before(text, separator));
    }
    return pieces;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::string blank_controls(std::string_view text) {
    std::string clean(text);
    std::ranges::replace_if(
        clean, [](unsigned char c) { return c < 0x20 || c == 0x7F; }, ' ');
    return clean;
}

std::string to_hex(std::string_view data) {
    std::string hex;
    for (const char byte : data)
        hex += strfmt("%02x", static_cast<uint8_t>(byte));
    return hex;
}

bool iequals(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, {}, lower, lower);
}

bool istarts_with(std::string_view text, std::string_view prefix) {
    return iequals(text.substr(0, prefix.size()), prefix);
}

int to_int(std::string_view text) {
    return static_cast<int>(std::clamp<long long>(read_number(text, 10), INT_MIN, INT_MAX));
}

uint32_t to_unsigned(std::string_view text) {
    return static_cast<uint32_t>(std::clamp<long long>(read_number(text, 0), 0, UINT32_MAX));
}

uint32_t to_ulong(std::string_view text) {
    const std::string copy(trim_left(text));
    errno = 0;
    const unsigned long long value = std::strtoull(copy.c_str(), nullptr, 0);
    const bool negative = copy.starts_with('-');
    const unsigned long long magnitude = negative ? 0 - value : value;
    if (errno == ERANGE || magnitude > UINT32_MAX)
        return UINT32_MAX;
    return static_cast<uint32_t>(value);
}
