// While one of these lives, the clocks of the whole test program, the SIP library's included, stand
// still and move only when the test says so.
#pragma once

#include "platform/clock.h"

class fake_clock {
public:
    fake_clock();
    ~fake_clock();
    fake_clock(const fake_clock&) = delete;
    fake_clock& operator=(const fake_clock&) = delete;

    void advance(std::chrono::microseconds step) {
        monotonic += step;
        wall += step;
    }

    std::chrono::microseconds monotonic = 1000s;
    std::chrono::microseconds wall = 1'700'000'000s;
};
