#include "platform/event_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include "platform/device.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/fake_clock.h"
#include "support/temp_root.h"

TEST(event_loop, a_callback_may_destroy_its_own_timer_and_another_that_is_due) {
    fake_clock clock;
    std::string trace;
    timer_handle first, second;
    const timer_handle third = create_timer(30ms, [&] { trace += "3"; });
    second = create_timer(20ms, [&] { trace += "2"; });
    first = create_timer(10ms, [&, mark = std::string(40, '1')] {
        first.reset();
        second.reset();
        trace += mark[0];
    });
    start_timer(third);
    start_timer(second);
    start_timer(first);
    clock.advance(1s);
    app_run_once(0ms);
    EXPECT_EQ(trace, "13");
    EXPECT_LT(time_to_next_timer(), 0ms);
}

TEST(event_loop, the_interval_timer_keeps_its_pace_and_skips_what_a_pause_swallowed) {
    fake_clock clock;
    int ticks = 0;
    register_itimer([&] { ++ticks; });
    start_itimer(40ms, 40ms);
    for (const auto& [step, left] : {std::pair{47ms, 33ms}, {500ms, 40ms}}) {
        clock.advance(step);
        app_run_once(0ms);
        EXPECT_EQ(time_to_next_timer(), left);
    }
    stop_itimer();
    EXPECT_EQ(ticks, 2);
}

// A FIFO stands in for the driver: it can be written, read and asked how much it holds.
TEST(device, a_node_is_reached_through_the_system_calls) {
    temp_root root;
    device node;
    EXPECT_FALSE(node.open("/dev/node", O_RDWR));
    make_parent_folders(ata_path("/dev/node"));
    ::mkfifo(ata_path("/dev/node").c_str(), 0600);
    ASSERT_TRUE(node.open("/dev/node", O_RDWR | O_NONBLOCK));
    EXPECT_EQ(::fcntl(node.descriptor(), F_GETFD), FD_CLOEXEC);

    bytes block(4);
    EXPECT_TRUE(node.write(as_bytes("abc")));
    EXPECT_TRUE(node.request(FIONREAD, block));
    EXPECT_EQ(byte_reader(block).le32(), 3U);
    EXPECT_EQ(as_text(node.read(block).value()), "abc");
    EXPECT_FALSE(node.request(TCFLSH, 1));
    EXPECT_EQ(errno, ENOTTY);
}
