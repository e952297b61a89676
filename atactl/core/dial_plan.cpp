#include "core/dial_plan.h"

#include <algorithm>

#include "platform/debug_log.h"
#include "platform/text.h"

namespace atactl {
namespace {

constexpr size_t npos = std::string_view::npos;
constexpr size_t longest_rule = 127;
constexpr size_t longest_number = 127;

bool is_wildcard(char c) {
    return c == 'x' || c == 'X';
}

bool match_exact_rule(std::string_view pattern) {
    return pattern.find_first_of("xX") == npos;
}

bool match_plain_rule(std::string_view pattern) {
    return pattern.find_first_of("xX[") == npos;
}

// Takes the next element off the pattern: one character, or a bracket group with its brackets.
// A group that is never closed gives nothing, which no digit matches.
std::string_view take_element(std::string_view& pattern) {
    const size_t last = pattern.front() == '[' ? pattern.find(']') : 0;
    if (last == npos) {
        ATA_LOG("dial plan: no ']' in %s", std::string(pattern).c_str());
        return {};
    }
    const std::string_view element = pattern.substr(0, last + 1);
    pattern.remove_prefix(element.size());
    return element;
}

bool between(int value, int one_end, int other_end) {
    return value >= std::min(one_end, other_end) && value <= std::max(one_end, other_end);
}

bool list_holds(std::string_view list, char digit) {
    while (!list.empty()) {
        const size_t last = list.size() >= 3 && list[1] == '-' ? 2 : 0;
        if (between(digit, list[0], list[last]))
            return true;
        list.remove_prefix(last + 1);
    }
    return false;
}

// In a pattern's head, a group counts only as one range of numbers.
bool range_holds(std::string_view list, char digit) {
    return contains(list, "-") && between(digit - '0', to_int(list), to_int(after(list, '-')));
}

bool accepts(std::string_view element, char digit, bool (*group_holds)(std::string_view, char)) {
    if (element.size() > 1)
        return group_holds(element.substr(1, element.size() - 2), digit);
    return !element.empty() && (is_wildcard(element[0]) || element[0] == digit);
}

// Consumes both until the digits end, or the pattern does, or it comes to a '.'.
bool walk(std::string_view& pattern, std::string_view& digits) {
    for (; !digits.empty() && !pattern.empty() && pattern.front() != '.'; digits.remove_prefix(1)) {
        if (!accepts(take_element(pattern), digits.front(), list_holds))
            return false;
    }
    return true;
}

// As match_rule_pattern(), except that a pattern without 'x' need only begin the digits.
bool get_matching_prefix(std::string_view pattern, std::string_view digits) {
    if (match_rule_pattern(pattern, digits) != match::none)
        return true;
    return match_exact_rule(pattern) && walk(pattern, digits) && pattern.empty();
}

// An action is "lead-strip+add" with any piece left out. After a lead, only one sign counts.
bool digits_normal_process(std::string& digits, std::string_view action) {
    std::string_view lead = before(action, '-');
    std::string_view strip = after(action, '-');
    std::string_view& holds_add = action.starts_with('-') ? strip : lead;
    const std::string_view add = after(holds_add, '+');
    holds_add = before(holds_add, '+');
    if (!digits.starts_with(lead) || !digits.starts_with(strip)) {
        ATA_CHECK_POINT();
        return false;
    }
    digits.replace(0, lead.empty() ? strip.size() : 0, add);
    digits = cut(digits, longest_number);
    return true;
}

bool clear_digits_action(std::string& digits, std::string_view action) {
    if (action.empty() || !is_wildcard(action.front()))
        return false;
    digits.clear();
    return true;
}

std::optional<route> digits_is_pstn_or_voip(std::string& digits, std::string_view action) {
    const bool to_voip = istarts_with(action, "VOIP");
    if (!to_voip && !istarts_with(action, "PSTN"))
        return std::nullopt;
    digits_normal_process(digits, action.substr(4));
    return to_voip ? route::voip : route::pstn;
}

// A rule without ':' is all action, and applies to any number.
std::optional<route> match_plan_rule(std::string& digits, std::string_view rule, bool have_fxo) {
    std::string_view action = rule;
    if (contains(rule, ":")) {
        const std::string_view pattern = before(rule, ':');
        if (match_plain_rule(pattern) ? !digits.starts_with(pattern)
                                      : !get_matching_prefix(pattern, digits))
            return std::nullopt;
        action = after(rule, ':');
    }
    if (digits_normal_process(digits, action) || clear_digits_action(digits, action))
        return route::unchanged;
    return have_fxo ? digits_is_pstn_or_voip(digits, action) : std::nullopt;
}

// Nothing when the rule would be longer than a rule can be.
std::optional<std::string> digit_map_rule(std::string_view line) {
    if (!contains(line, ","))
        return std::string(line);
    std::string_view prefix = trim_left(before(line, ','));
    prefix = prefix.substr(0, prefix.find_first_of(" \t"));
    const std::string head = (prefix.starts_with('0') ? "" : "0") + std::string(prefix);
    const int count = to_int(after(line, ','));
    if (count < 0 || head.size() + count >= longest_rule)
        return std::nullopt;
    return head + std::string(count, 'x') + ":|";
}

} // namespace

match match_rule_pattern(std::string_view pattern, std::string_view digits) {
    if (!walk(pattern, digits))
        return match::none;
    if (pattern.empty() && digits.empty())
        return match::whole;
    return pattern == "." || pattern == ".T" || pattern == "T" ? match::open_ended : match::none;
}

bool matched_prefix(std::string_view pattern, std::string_view digits) {
    bool beyond_head = false;
    for (; !digits.empty() && !pattern.empty(); digits.remove_prefix(1)) {
        beyond_head = is_wildcard(pattern.front());
        if (!accepts(take_element(pattern), digits.front(), range_holds))
            return false;
    }
    return !beyond_head && (pattern.empty() || is_wildcard(pattern.front()));
}

match match_dial_rule(dial_match& state, std::string_view plan, std::string_view digits) {
    auto rules = split(plan, '|');
    if (plan.empty() || state.exact)
        rules.pop_back();

    match result = match::none;
    for (const std::string_view whole_rule : rules) {
        const std::string_view rule = whole_rule.substr(0, longest_rule);
        const std::string_view pattern = before(rule, ':');
        if (match_exact_rule(pattern)) {
            if (pattern != digits)
                continue;
            state.exact = true;
            state.partial.clear();
            break;
        }
        if (matched_prefix(pattern, digits))
            state.partial = pattern;
        if (const match found = match_rule_pattern(pattern, digits); found != match::none) {
            ATA_LOG("Matched success!");
            result = found;
            if (state.partial == pattern) {
                state.complete = pattern;
                state.rule = rule;
            }
        }
    }
    if (state.complete != state.partial)
        return match::none;
    state.complete.clear();
    state.partial.clear();
    return result;
}

bool get_prefix_mode(std::string_view plan) {
    return plan.find_first_of(":+-|") != npos;
}

std::optional<route> dial_plan_matching(std::string& digits, std::string_view plan, bool have_fxo) {
    if (plan.empty())
        return std::nullopt;
    ATA_LOG("dial plan: %s input: %s", std::string(plan).c_str(), digits.c_str());
    for (const std::string_view rule : split(plan, '|')) {
        if (const auto result = match_plan_rule(digits, rule, have_fxo))
            return result;
    }
    return std::nullopt;
}

// A rule is left out whole: cut short, it would lose its ':' and turn into an action.
std::string parse_dial_plan(std::string_view digit_map) {
    std::string plan;
    for (const std::string_view line : split(digit_map, '\n')) {
        const auto rule = digit_map_rule(line);
        if (rule && plan.size() + rule->size() <= longest_digit_map)
            plan += *rule;
        else
            ATA_LOG("digit map: line left out: %s", cut(line, longest_rule).c_str());
    }
    return plan;
}

bool is_ipaddr(std::string_view text) {
    return std::ranges::count(conver_ipaddr(text), '.') == 3;
}

std::string conver_ipaddr(std::string_view text) {
    return replace_all(std::string(text), "*", ".");
}

std::string dialing_plan(std::string_view prefix_setting, std::string_view number) {
    const bool both = contains(prefix_setting, ",");
    std::string result(both ? before(prefix_setting, ',') : "");
    const std::string_view area = both ? after(prefix_setting, ',') : prefix_setting;
    if (area.empty() || number.starts_with("00"))
        return std::string(number);
    if (!number.starts_with('0'))
        return result.append(area).append(number);
    return result.append(number.substr(area.starts_with('0') ? 0 : 1));
}

std::string prefix_conver(std::string_view number) {
    if (number.starts_with("00"))
        return std::string(number.substr(2));
    return number.starts_with('0') ? "86" + std::string(number.substr(1)) : std::string(number);
}

} // namespace atactl
