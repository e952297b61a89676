// The dial plan: rules "pattern:action", separated by '|'. The patterns say when a keyed number is
// complete, and the actions rewrite it. docs/controller.md describes the language.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace atactl {

constexpr size_t longest_digit_map = 8191;

// What is remembered from one key of a number to the next.
struct dial_match {
    std::string partial;  // the pattern whose literal head has been keyed
    std::string complete; // that pattern, once all of it has
    std::string rule;     // its whole rule, which is then the one that rewrites the number
    bool exact = false;
};

enum class match { none = 0, whole = 1, open_ended = 2 };

match match_rule_pattern(std::string_view pattern, std::string_view digits);

// Whether the digits cover exactly what stands in front of the pattern's first 'x'.
bool matched_prefix(std::string_view pattern, std::string_view digits);

// To be asked after every digit. A pattern whose head has been keyed holds back all others.
match match_dial_rule(dial_match& state, std::string_view plan, std::string_view digits);

// Whether the plan holds anything that could rewrite a number.
bool get_prefix_mode(std::string_view plan);

enum class route { unchanged = 0, voip = 2, pstn = 3 };

// Rewrites the digits by the first rule that applies; nothing when none does. Rules that choose a
// route apply only on a device with an FXO port.
std::optional<route> dial_plan_matching(std::string& digits, std::string_view plan,
                                        bool have_fxo = false);

// Turns the lines "prefix, count" of a digit map into rules.
std::string parse_dial_plan(std::string_view digit_map);

// An address is keyed with '*' for its dots.
bool is_ipaddr(std::string_view text);
std::string conver_ipaddr(std::string_view text);

// An older kind of plan, "access code,area code", which puts these in front of a local number.
std::string dialing_plan(std::string_view prefix_setting, std::string_view number);

// Drops an international "00", or turns a national "0" into the country code 86.
std::string prefix_conver(std::string_view number);

} // namespace atactl
