// Linked into a fuzz target, this makes waiting move the monotonic clock instead of taking time.
// The date stays real, because the fuzzer finds a hang by it.
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "fast_time.h"
#include "platform/clock.h"

namespace {
std::chrono::microseconds now = 1000s;
}

void skip_time(std::chrono::microseconds duration) {
    now += duration;
}

extern "C" int poll(pollfd* fds, nfds_t count, int timeout) {
    const timespec at_once{};
    const int ready = ::ppoll(fds, count, &at_once, nullptr);
    now += 1us + milliseconds(ready == 0 && timeout > 0 ? timeout : 0);
    return ready;
}

extern "C" int clock_gettime(clockid_t clock, timespec* time) noexcept {
    if (clock != CLOCK_MONOTONIC)
        return static_cast<int>(::syscall(SYS_clock_gettime, clock, time));
    *time = {now / 1s, now % 1s / 1ns};
    return 0;
}
