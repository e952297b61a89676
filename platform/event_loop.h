// The event framework: one-shot timers, one interval timer and watched descriptors, all served
// from a single loop. A callback may create, start, stop and destroy timers, its own included.
#pragma once

#include <functional>
#include <memory>

#include "platform/clock.h"

using loop_callback = std::function<void()>;

struct loop_timer {
    loop_timer(milliseconds interval, loop_callback callback);
    loop_timer(const loop_timer&) = delete;
    loop_timer& operator=(const loop_timer&) = delete;
    ~loop_timer();

    milliseconds interval;
    loop_callback callback;
    time_point deadline;
    bool armed = false;
    loop_timer* next = nullptr; // the armed timer that expires after this one
};

using timer_handle = std::unique_ptr<loop_timer>;

// The timer is idle until it is started, and ends with its handle.
timer_handle create_timer(milliseconds interval, loop_callback callback);
void set_timer_interval(const timer_handle& timer, milliseconds interval);
void set_timer_callback(const timer_handle& timer, loop_callback callback);

// Arms one expiry, counted from now even if the timer was already armed.
void start_timer(const timer_handle& timer);
void start_timer(const timer_handle& timer, milliseconds interval);

// Harmless on an idle timer and on an empty handle.
void stop_timer(const timer_handle& timer);

// The interval timer keeps its pace, but does not make up for ticks that a pause has swallowed.
void register_itimer(loop_callback callback);
void start_itimer(milliseconds first, milliseconds period);
void stop_itimer();

// Watches the descriptor for good. Should its other end go away, the watch ends with a call of
// `gone`, since the descriptor would otherwise wake the loop for ever.
void register_sock(int fd, loop_callback readable, loop_callback gone = {});

void app_init(const char* name);

// Negative while no timer is armed.
milliseconds time_to_next_timer();

// One pass: waits at most that long (negative: until something happens), serves the readable
// descriptors, and then the timers that are due.
void app_run_once(milliseconds longest_wait);

[[noreturn]] void app_run();
