#include "support/fake_clock.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

namespace {
const fake_clock* active = nullptr;
}

fake_clock::fake_clock() {
    active = this;
}

fake_clock::~fake_clock() {
    active = nullptr;
}

extern "C" int clock_gettime(clockid_t clock, timespec* time) noexcept {
    if (!active)
        return static_cast<int>(::syscall(SYS_clock_gettime, clock, time));
    const auto now = clock == CLOCK_REALTIME ? active->wall : active->monotonic;
    time->tv_sec = now / 1s;
    time->tv_nsec = now % 1s / 1ns;
    return 0;
}
