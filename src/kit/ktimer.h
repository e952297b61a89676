// The timer list, on the monotonic clock. A timer is known by its callback and its argument.
// A callback that returns timer_again runs again after the same interval.
#pragma once

#include <functional>
#include <optional>

#include "kit/klist.h"
#include "platform/clock.h"

namespace sipua {

constexpr int timer_done = 0;
constexpr int timer_again = 1;

struct ktimer_key {
    template <typename T>
    ktimer_key(int (*function)(T&), const T& object)
        : callback(reinterpret_cast<void (*)()>(function)), argument(&object) {}
    bool operator==(const ktimer_key&) const = default;

    void (*callback)();
    const void* argument;
};

struct ktimer_item {
    time_point expiry;
    milliseconds interval;
    ktimer_key key;
    std::function<int()> fire;
};

int ktimer_item_cmp(const ktimer_item& item, const ktimer_item& key);

struct ktimer {
    klist<ktimer_item> items{klist_kind::ascending, ktimer_item_cmp};
};

void ktimer_add(ktimer& timers, milliseconds delay, ktimer_key key, std::function<int()> fire);
void ktimer_remove(ktimer& timers, ktimer_key key);
bool ktimer_is_set(const ktimer& timers, ktimer_key key);

// Arms one more timer, whether or not a like one is armed.
template <typename T>
void ktimer_set(ktimer& timers, milliseconds delay, int (*callback)(T&), T& argument) {
    ktimer_add(timers, delay, {callback, argument},
               [callback, &argument] { return callback(argument); });
}

// Cancels the earliest such timer, if there is one.
template <typename T>
void ktimer_reset(ktimer& timers, int (*callback)(T&), T& argument) {
    ktimer_remove(timers, {callback, argument});
}

template <typename T>
void ktimer_rearm(ktimer& timers, milliseconds delay, int (*callback)(T&), T& argument) {
    ktimer_reset(timers, callback, argument);
    ktimer_set(timers, delay, callback, argument);
}

// Cancels every timer with that argument; for an object that is about to end.
void ktimer_forget(ktimer& timers, const void* argument);

// The time until the next expiry; nothing when no timer is armed.
std::optional<milliseconds> ktimer_get_timeout(const ktimer& timers);

// Fires every timer that has strictly expired. A callback may arm and cancel timers.
void ktimer_run(ktimer& timers);

} // namespace sipua
