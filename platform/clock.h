// The one source of time. Every wait runs on the monotonic clock, so setting the date disturbs
// none.
#pragma once

#include <chrono>
#include <cstdint>

using namespace std::chrono_literals;

using milliseconds = std::chrono::milliseconds;
using seconds = std::chrono::seconds;
using time_point = std::chrono::steady_clock::time_point;

time_point monotonic_now();

// Seconds since 1970, for dates and call records only.
int64_t wall_clock();

// The same to the microsecond, for the few values that are made from the time of day.
std::chrono::microseconds wall_clock_us();

// The time left until the deadline, rounded up so that a sleeper never wakes early; 0 once past.
milliseconds time_until(time_point deadline);

// A wait as poll() takes it: negative means without limit, and the longest waits are shortened.
int poll_timeout(milliseconds wait);

// Stops the whole process for that long.
void pause_for(milliseconds duration);
