// Text routines that both programs share. They know ASCII only and never consult the locale.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

[[gnu::format(printf, 1, 2)]] std::string strfmt(const char* format, ...);
[[gnu::format(printf, 1, 0)]] std::string vstrfmt(const char* format, va_list args);

// The first `limit` characters of the text.
std::string cut(std::string_view text, size_t limit);

// The text in front of the first `mark`, or all of it.
std::string_view before(std::string_view text, char mark);

// The text behind the first `mark`, or nothing.
std::string_view after(std::string_view text, char mark);

std::string_view trim_left(std::string_view text);
std::string_view trim(std::string_view text);

// The pieces between the separators, empty ones included.
std::vector<std::string_view> split(std::string_view text, char separator);

std::string replace_all(std::string text, std::string_view from, std::string_view to);

// Turns control characters into blanks, so that foreign text cannot add a line to a message.
std::string blank_controls(std::string_view text);

// Two lowercase digits for each byte.
std::string to_hex(std::string_view data);

bool iequals(std::string_view a, std::string_view b);
bool istarts_with(std::string_view text, std::string_view prefix);

inline bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool is_alphanumeric(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The leading decimal number, as atoi reads it, but held within the range of int.
int to_int(std::string_view text);

// The leading number in C notation (decimal, 0x hexadecimal, 0 octal), held within 32 bits.
// Anything else, a negative number included, gives 0.
uint32_t to_unsigned(std::string_view text);

// The leading number in C notation as strtoul reads it where long has 32 bits, as on the board:
// a minus sign negates it modulo 2^32, and a number too large for 32 bits gives the largest value.
uint32_t to_ulong(std::string_view text);
