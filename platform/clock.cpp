#include "platform/clock.h"

#include <poll.h>

#include <algorithm>
#include <climits>

time_point monotonic_now() {
    return std::chrono::steady_clock::now();
}

int64_t wall_clock() {
    return std::chrono::floor<seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::chrono::microseconds wall_clock_us() {
    return std::chrono::floor<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
}

milliseconds time_until(time_point deadline) {
    return std::max(std::chrono::ceil<milliseconds>(deadline - monotonic_now()), 0ms);
}

int poll_timeout(milliseconds wait) {
    return static_cast<int>(std::clamp<int64_t>(wait.count(), -1, INT_MAX));
}

void pause_for(milliseconds duration) {
    const time_point end = monotonic_now() + duration;
    while (monotonic_now() < end)
        ::poll(nullptr, 0, poll_timeout(time_until(end)));
}
