/*
 * Sends single events to a machine in state 0 and tells from the new state which table row was
 * used. The handle has two tables for that state and a base handle to fall back on.
 */
#include "kit/state.h"

#include <gtest/gtest.h>

namespace sipua {
namespace {

struct machine {
    using state_type = int;
    using event_type = char;

    int state = 0;
    // Stays -1 unless notify runs; otherwise it shows that the state had already changed by then.
    int notified_in = -1;
};

int accept(machine&) {
    return 0;
}

void notify(machine& object) {
    object.notified_in = object.state;
}

// The ignored row for r hides the accepting one in the second table: no change and no
// notification.
const state_ops<machine> first{{'a', accept, 1}, {'r', ignored, 2}, {'s', accept, 0}};
const state_ops<machine> second{{'a', accept, 3}, {'b', accept, 4}, {'r', accept, 5}};
const state_ops<machine> inherited{{'b', accept, 6}, {'c', accept, 7}};
const state_entries<machine> base_entries{{0, inherited}};
// The entry for state 9 must not serve state 0, so c is found only through the base, giving 7.
const state_entries<machine> entries{{9, inherited}, {0, first}, {0, second}};
const state_handle<machine> base{base_entries};
const state_handle<machine> handle{entries, notify, &base};

TEST(state_engine, the_first_row_for_an_event_decides) {
    constexpr int none = -1;
    for (const auto& [event, next] :
         {std::pair{'a', 1}, {'b', 4}, {'c', 7}, {'s', 0}, {'r', none}, {'x', none}}) {
        machine object;
        EXPECT_EQ(state_proc_event(handle, event, object), next != none) << event;
        EXPECT_EQ(object.state, std::max(next, 0)) << event;
        EXPECT_EQ(object.notified_in, next) << event;
    }
}

} // namespace
} // namespace sipua
