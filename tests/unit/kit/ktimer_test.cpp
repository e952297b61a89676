/*
 * Runs timers on a clock that moves only by hand, so expiry can be checked to the microsecond.
 * Callbacks leave letters in a shared string, and run_after moves the clock, runs the timers and
 * takes the letters away, so each check sees its own step alone.
 */
#include "kit/ktimer.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace sipua {
namespace {

struct ktimer_test : testing::Test {
    static int once(ktimer_test& test) {
        test.fired += 'o';
        return timer_done;
    }
    static int repeating(ktimer_test& test) {
        test.fired += 'r';
        return timer_again;
    }
    static int meddling(ktimer_test& test) {
        ktimer_reset(test.timers, repeating, test);
        ktimer_set(test.timers, 0ms, once, test);
        return timer_done;
    }

    std::string run_after(std::chrono::microseconds step) {
        clock.advance(step);
        ktimer_run(timers);
        return std::exchange(fired, {});
    }

    ktimer_test& self = *this;
    fake_clock clock;
    ktimer timers;
    std::string fired;
};

TEST_F(ktimer_test, timers_fire_once_strictly_expired_and_in_the_order_of_arming) {
    EXPECT_EQ(ktimer_get_timeout(timers), std::nullopt);
    ktimer_set(timers, 1500ms, repeating, self);
    ktimer_set(timers, 1500ms, once, self);
    EXPECT_EQ(run_after(1'499'500us), "");
    // Half a millisecond is left and is rounded up, so a caller that sleeps this long does not
    // wake too early.
    EXPECT_EQ(ktimer_get_timeout(timers), 1ms);
    EXPECT_EQ(run_after(500us), "");
    EXPECT_EQ(run_after(1us), "ro");
    // The next expiry counts from the time due, 3000 ms, not from the late run at 1500.001 ms;
    // otherwise nothing would fire at 3000.001 ms.
    EXPECT_EQ(run_after(1500ms), "r");
}

TEST_F(ktimer_test, a_late_timer_catches_up_unless_it_is_far_behind) {
    ktimer_set(timers, 1s, repeating, self);
    // At 2.5 s the expiries of 1 s and 2 s both run. The next step reaches 6.2 s, more than three
    // periods past the one due at 3 s, so it fires once and starts a new period from there.
    EXPECT_EQ(run_after(2500ms), "rr");
    EXPECT_EQ(ktimer_get_timeout(timers), 500ms);
    EXPECT_EQ(run_after(3700ms), "r");
    EXPECT_EQ(ktimer_get_timeout(timers), 1s);
}

TEST_F(ktimer_test, a_reset_cancels_only_the_earliest_match) {
    ktimer_set(timers, 3s, once, self);
    ktimer_set(timers, 2s, once, self);
    ktimer_set(timers, 1s, repeating, self);
    // Earliest means first to expire: the timer of 2 s goes, though the one of 3 s was set before
    // it.
    ktimer_reset(timers, once, self);
    EXPECT_EQ(run_after(2500ms), "rr");
    EXPECT_EQ(run_after(1s), "or");
}

TEST_F(ktimer_test, a_callback_may_cancel_and_arm_timers) {
    ktimer_set(timers, 1s, meddling, self);
    ktimer_set(timers, 1s, repeating, self);
    // The first callback cancels the second timer before its turn. Its own new timer is due
    // exactly now, which is not yet past, so it waits for the next microsecond.
    EXPECT_EQ(run_after(2s), "");
    EXPECT_EQ(run_after(1us), "o");
}

TEST_F(ktimer_test, neither_the_date_nor_an_extreme_interval_misleads_it) {
    ktimer_set(timers, milliseconds::max(), once, self);
    // With an interval of zero it fires once and does not come back, although its callback asks
    // for that.
    ktimer_set(timers, 0ms, repeating, self);
    EXPECT_EQ(run_after(1us), "r");
    clock.wall += std::chrono::years(200);
    EXPECT_EQ(run_after(std::chrono::years(1)), "");
}

} // namespace
} // namespace sipua
