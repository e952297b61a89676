#include "base/state_machine.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace atactl {
namespace {

struct lamp : ata_state_machine<lamp> {
    std::string trace;
};

template <char Mark>
int mark(lamp& object) {
    object.trace += Mark;
    return Mark;
}

int echo(lamp& object, const event_argument& argument) {
    object.trace += argument.text;
    return 0;
}

TEST(state_machine, the_first_row_of_that_name_in_any_case_gets_the_event) {
    const ata_state<lamp> state{"S", {{"HookUP", mark<'a'>}, {"hookup", mark<'b'>}, {"Say", echo}}};
    lamp object;
    EXPECT_EQ(ata_emit_event(object, "HookUp"), -1);
    _ata_load_state(object, state);
    EXPECT_EQ(ata_emit_event(object, "HookUp"), 'a');
    EXPECT_EQ(ata_emit_event(object, "Hook"), -1);
    EXPECT_EQ(ata_emit_event(object, "SAY", {"!"}), 0);
    EXPECT_EQ(object.trace, "a!");
}

TEST(state_machine, a_timeout_belongs_to_the_entry_that_armed_it) {
    fake_clock clock;
    const auto pass = [&](milliseconds time) {
        clock.advance(time);
        app_run_once(0ms);
    };
    const ata_state<lamp> state{"S", {{"OnTimedOut", mark<'t'>}, {"Other", mark<'o'>}}};
    lamp object;
    _ata_load_state(object, state, 100ms);
    object.input = "12";
    pass(99ms);
    _ata_load_state(object, state, 100ms, input_is::kept, "Other");
    pass(99ms);
    EXPECT_EQ(object.trace + object.input, "12");
    pass(1ms);
    pass(1s);
    EXPECT_EQ(object.trace, "o");

    _ata_load_state(object, state, 100ms);
    _ata_load_state(object, state);
    pass(1s);
    EXPECT_EQ(object.trace + object.input, "o");
}

TEST(state_machine, rows_are_merged_or_replaced_whole) {
    ata_state<lamp> state{"S", {{"A", mark<'a'>}, {"B", mark<'b'>}}};
    lamp object;
    _ata_load_state(object, state);
    const auto answers = [&] {
        object.trace.clear();
        for (const char* event : {"A", "B", "C"})
            ata_emit_event(object, event);
        return object.trace;
    };
    replace_state(state, {{"b", mark<'x'>}, {"C", mark<'c'>}});
    EXPECT_EQ(answers(), "axc");
    EXPECT_STREQ(state.rows[1].event, "B");
    reload_state(state, {{"C", mark<'y'>}});
    EXPECT_EQ(answers(), "y");
    reset_state_entry(state);
    EXPECT_EQ(answers(), "");
}

} // namespace
} // namespace atactl
