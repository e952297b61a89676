#include "platform/event_loop.h"

#include <poll.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "platform/debug_log.h"

namespace {

struct watch {
    loop_callback readable;
    loop_callback gone;
};

// A plain pointer has no destructor, so timers in static objects can leave the list at any time.
loop_timer* first_armed = nullptr;

// A deque keeps a running callback in place while it registers another descriptor.
std::deque<watch> watches;
std::vector<pollfd> descriptors;

loop_callback itimer_callback;
timer_handle itimer;

void disarm(loop_timer& timer) {
    if (!timer.armed)
        return;
    loop_timer** link = &first_armed;
    while (*link != &timer)
        link = &(*link)->next;
    *link = timer.next;
    timer.armed = false;
}

void arm(loop_timer& timer, time_point deadline) {
    disarm(timer);
    loop_timer** link = &first_armed;
    while (*link && (*link)->deadline <= deadline)
        link = &(*link)->next;
    timer.deadline = deadline;
    timer.next = *link;
    timer.armed = true;
    *link = &timer;
}

void tick_itimer() {
    const time_point now = monotonic_now();
    const time_point next = itimer->deadline + itimer->interval;
    arm(*itimer, next > now ? next : now + itimer->interval);
    if (itimer_callback)
        itimer_callback();
}

void serve_descriptor(size_t index) {
    const int events = descriptors[index].revents;
    const watch& watched = watches[index];
    if ((events & POLLIN) && !(events & POLLHUP)) {
        watched.readable();
    } else if (events) {
        if (watched.gone)
            watched.gone();
        else
            ATA_LOG("descriptor %d has gone away", descriptors[index].fd);
        descriptors[index].fd = -1;
    }
}

void fire_due_timers() {
    const time_point now = monotonic_now();
    while (first_armed && first_armed->deadline <= now) {
        // A copy, because the callback may replace itself or destroy its timer.
        const loop_callback callback = first_armed->callback;
        disarm(*first_armed);
        callback();
    }
}

} // namespace

loop_timer::loop_timer(milliseconds interval, loop_callback callback)
    : interval(interval), callback(std::move(callback)) {}

loop_timer::~loop_timer() {
    disarm(*this);
}

timer_handle create_timer(milliseconds interval, loop_callback callback) {
    return std::make_unique<loop_timer>(interval, std::move(callback));
}

void set_timer_interval(const timer_handle& timer, milliseconds interval) {
    timer->interval = interval;
}

void set_timer_callback(const timer_handle& timer, loop_callback callback) {
    timer->callback = std::move(callback);
}

void start_timer(const timer_handle& timer) {
    arm(*timer, monotonic_now() + std::max(timer->interval, 1ms));
}

void start_timer(const timer_handle& timer, milliseconds interval) {
    set_timer_interval(timer, interval);
    start_timer(timer);
}

void stop_timer(const timer_handle& timer) {
    if (timer)
        disarm(*timer);
}

void register_itimer(loop_callback callback) {
    itimer_callback = std::move(callback);
}

void start_itimer(milliseconds first, milliseconds period) {
    itimer = create_timer(period, tick_itimer);
    arm(*itimer, monotonic_now() + first);
}

void stop_itimer() {
    stop_timer(itimer);
}

void register_sock(int fd, loop_callback readable, loop_callback gone) {
    watches.push_back({std::move(readable), std::move(gone)});
    descriptors.push_back({fd, POLLIN, 0});
}

void app_init(const char* name) {
    set_log_name(name);
}

milliseconds time_to_next_timer() {
    return first_armed ? time_until(first_armed->deadline) : -1ms;
}

void app_run_once(milliseconds longest_wait) {
    milliseconds wait = time_to_next_timer();
    if (wait < 0ms || (longest_wait >= 0ms && longest_wait < wait))
        wait = longest_wait;

    const size_t count = descriptors.size();
    if (::poll(descriptors.data(), count, poll_timeout(wait)) > 0) {
        for (size_t index = 0; index < count; ++index)
            serve_descriptor(index);
    }
    fire_due_timers();
}

void app_run() {
    for (;;)
        app_run_once(-1ms);
}
