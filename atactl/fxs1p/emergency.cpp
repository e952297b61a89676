#include "fxs1p/emergency.h"

#include <algorithm>

namespace atactl {
namespace {

// No call leaves the line sooner, which leaves room for the PSTN digits and for a star code.
constexpr size_t keys_that_decide = 3;

bool matched_emergency_call(std::string_view keys, const std::vector<std::string>& numbers) {
    return std::ranges::find(numbers, keys) != numbers.end();
}

} // namespace

bool dials_pstn_digits(std::string_view keys, std::string_view pstn_digits) {
    return !pstn_digits.empty() && keys == pstn_digits;
}

line_choice by_emergency_numbers(std::string_view keys, const std::vector<std::string>& numbers) {
    if (matched_emergency_call(keys, numbers))
        return line_choice::pstn;
    const auto begins = [&](const std::string& number) { return number.starts_with(keys); };
    return keys.size() < keys_that_decide || std::ranges::any_of(numbers, begins)
               ? line_choice::undecided
               : line_choice::voip;
}

// The third key is not judged by itself: a number that differs only there leaves at the fourth.
line_choice by_pstn_digits(std::string_view keys, std::string_view pstn_digits) {
    if (pstn_digits.empty())
        return line_choice::undecided;
    const bool differs = keys.size() < keys_that_decide && !pstn_digits.starts_with(keys);
    return differs || keys.size() > pstn_digits.size() ? line_choice::voip : line_choice::undecided;
}

} // namespace atactl
