/*
 * Drives the dial plan code with literal plans and numbers: when a number is complete while it is
 * being keyed, how a rule then rewrites it, and how a plan is built from a list of area codes.
 * Matching keeps a state from key to key, so it is fed growing prefixes of one number. Rewriting
 * works on a finished number and changes it in place. The choice between the two lines by the
 * first keys is tested at the end, also key by key.
 */
#include "core/dial_plan.h"

#include <gtest/gtest.h>

#include "fxs1p/emergency.h"

namespace atactl {
namespace {

// The result after each key, up to the first that completes the number.
std::string key_in(std::string_view plan, std::string_view keys, dial_match& state) {
    std::string results;
    // The test for empty text comes first because back() needs a character. For 912 against 9x.
    // the keys 9 and 91 give 0 and 2, so 912 itself is never tried.
    while (results.size() < keys.size() && (results.empty() || results.back() == '0')) {
        const match result = match_dial_rule(state, plan, keys.substr(0, results.size() + 1));
        results += std::to_string(static_cast<int>(result));
    }
    return results;
}

TEST(dial_plan, when_a_number_is_complete) {
    // A 0 means keep going, a 1 that a rule of fixed length is full, and a 2 that a rule ending in
    // a dot or T is satisfied, though more digits could follow. The last plan is malformed and
    // must simply never match.
    const struct {
        const char *plan, *keys, *results;
    } cases[] = {
        {"0xxxxxxx|9x.", "01234567", "00000001"},
        {"0xxxxxxx|9x.", "912", "02"},
        {"911|xxxx", "911", "000"},
        {"911|xxxx", "1234", "0001"},
        {"911|xxxx", "9112", "0000"}, // the exact rule has switched the last one off
        {"9.", "9123", "0000"},
        {"[2-5]xx", "234", "001"},
        {"[5-2]xx", "234", "001"},
        {"[2-5]xx", "634", "000"},
        {"[135]X", "32", "01"},
        {"[135]X", "22", "00"},
        {"55xT", "555", "002"},
        {"5x.T", "55", "02"},
        {"0xxxx|xxx", "01234", "00001"}, // a head that has been keyed holds back the other rule
        {"0xxxx|xxx", "123", "001"},
        {"", "123", "000"},
        {"x[1-|[|]x|:", "123", "000"},
    };
    for (const auto& [plan, keys, results] : cases) {
        // A new state for each case, since it remembers which rules earlier keys have ruled out.
        dial_match state;
        EXPECT_EQ(key_in(plan, keys, state), results) << plan << " with " << keys;
    }
}

TEST(dial_plan, the_rule_that_completed_the_number_is_remembered) {
    dial_match state;
    key_in("xxxx:+1|0xxx:+2", "0123", state);
    // Both rules are full at the fourth key, but the one whose leading 0 was keyed wins over the
    // general one listed before it. It is kept with its rewriting part.
    EXPECT_EQ(state.rule, "0xxx:+2");
}

TEST(dial_plan, rewriting) {
    const struct {
        // A minus strips a lead and a plus puts digits in front: 0755123 loses its 0 and gains 86.
        // If the number does not begin with the strip, the next rule is tried. An empty result is
        // not null: a rule applied and left no digits.
        const char *plan, *digits, *result; // null where no rule applies
    } cases[] = {
        {"0xxxxxx:-0+86", "0755123", "86755123"},
        {"0:-0+86", "0755123", "86755123"},
        {"+9", "123", "9123"},
        {"00:-00", "0044123", "44123"},
        {"1:12+9", "123", "9123"},
        {"1:+9-1", "123", "923"},
        {"1:12-1+9", "123", nullptr}, // after a lead and '-', the '+' is part of the strip
        {"1:-2|1:+7", "123", "7123"},
        {"[1-3]2:+7", "2299", "72299"},
        {"1x:+7", "123", nullptr},
        {"1x.:+7", "123", "7123"},
        {"1xxT:+7", "123", "7123"},
        {"9.:+7", "9123", nullptr},
        {"0900:x|+1", "0900123", ""},
        {"911|xxxx", "1234", ""},
        {"020xxxx:|+1", "0201234", "0201234"},
        {"1:PSTN-1", "123", nullptr},
        {"", "123", nullptr},
    };
    for (const auto& [plan, number, result] : cases) {
        std::string digits = number;
        EXPECT_EQ(dial_plan_matching(digits, plan).has_value(), result != nullptr) << plan;
        // Where no rule applies, the number has to come back untouched.
        EXPECT_EQ(digits, result ? result : number) << plan;
    }

    std::string digits = "123";
    // The same kind of rule is passed over in the table above, where the last argument is not
    // given. The word is accepted in small letters too.
    EXPECT_EQ(dial_plan_matching(digits, "1:pstn-1", true), route::pstn);
    EXPECT_EQ(digits, "23");
    // The result is cut to 127 characters, so the old digits at its end are lost here.
    dial_plan_matching(digits, "+" + std::string(250, '9'));
    EXPECT_EQ(digits, std::string(127, '9'));
}

TEST(dial_plan, digit_map) {
    // A code without a leading 0 gets one, and the length after the comma becomes that many x.
    // Text after the code is dropped, and a line without a comma is taken over as a rule.
    EXPECT_EQ(parse_dial_plan("755, 8\n 0800 toll free,7\n0xx"), "0755xxxxxxxx:|0800xxxxxxx:|0xx");
    // Lengths that are negative, too large or 125 drop their line only; the valid one after them
    // still counts.
    EXPECT_EQ(parse_dial_plan("1,-4\n2,99999999999\n3,125\n20, 4\n"), "020xxxx:|");

    std::string lines;
    for (int line = 0; line < 500; ++line)
        lines += "1,120\n";
    const std::string plan = parse_dial_plan(lines);
    // A plan that grows too long ends after a whole rule, never in the middle of one.
    EXPECT_TRUE(plan.size() <= longest_digit_map && plan.ends_with("x:|"));
}

TEST(dial_plan, older_conversions) {
    EXPECT_EQ(dialing_plan("179,755", "123"), "179755123");
    // The area code goes only before a local number. This one has its own, so just the 179 is
    // added and the leading 0 dropped; the next case keeps the 0 because the configured code has
    // one.
    EXPECT_EQ(dialing_plan("179,755", "020123"), "17920123");
    EXPECT_EQ(dialing_plan("179,0755", "020123"), "179020123");
    EXPECT_EQ(dialing_plan("755", "0044"), "0044");
    // The three parts are 44, 8620 and 5: a double 0 is removed, a single one becomes 86, and
    // other numbers stay as they are.
    EXPECT_EQ(prefix_conver("0044") + prefix_conver("020") + prefix_conver("5"), "4486205");
}

TEST(emergency, the_key_at_which_the_line_is_chosen) {
    const std::vector<std::string> numbers{"911", "15", "10177"};
    const struct {
        bool by_numbers;
        std::string_view pstn_digits, keys;
        line_choice choice;
    } cases[] = {
        {true, "", "911", line_choice::pstn},      {true, "", "15", line_choice::pstn},
        {true, "", "10177", line_choice::pstn},    {true, "", "234", line_choice::voip},
        {true, "", "912", line_choice::voip},      {true, "", "1018", line_choice::voip},
        {false, "90", "91", line_choice::voip},    {false, "90", "8", line_choice::voip},
        {false, "901", "9022", line_choice::voip},
    };
    for (const auto& [by_numbers, pstn_digits, keys, choice] : cases) {
        for (size_t count = 1; count <= keys.size(); ++count) {
            const std::string_view typed = keys.substr(0, count);
            // Every shorter prefix must leave the choice open, so deciding a key too early fails
            // as well. No emergency number begins with 2, yet 234 goes to VoIP only at its third
            // key, while 15 is recognised at its second.
            EXPECT_EQ(by_numbers ? by_emergency_numbers(typed, numbers)
                                 : by_pstn_digits(typed, pstn_digits),
                      count < keys.size() ? line_choice::undecided : choice)
                << keys << " after " << count;
        }
    }
    // With no digits configured there is nothing to compare, so the choice stays open however much
    // is keyed.
    EXPECT_EQ(by_pstn_digits("123", ""), line_choice::undecided);
    EXPECT_TRUE(dials_pstn_digits("90", "90"));
    EXPECT_FALSE(dials_pstn_digits("9", "90"));
}

} // namespace
} // namespace atactl
