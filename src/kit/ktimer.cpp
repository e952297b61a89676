/*
 * Keeps timers sorted by expiry, so that the first item tells both how long to wait and what fires
 * next. ktimer_run takes an item out before its callback runs, and repeat puts it back only when
 * the callback asks for that and the interval is not zero.
 */
#include "kit/ktimer.h"

#include "kit/log.h"

namespace sipua {
namespace {

// Far beyond any use, and far from overflowing the clock.
constexpr milliseconds longest_delay = std::chrono::years(100);

// A repeating timer that is later than this starts afresh instead of catching up.
constexpr seconds longest_catch_up = 2s;

seconds whole_seconds(time_point time) {
    return std::chrono::floor<seconds>(time.time_since_epoch());
}

int seconds_part(time_point time) {
    return static_cast<int>(whole_seconds(time).count());
}

// A time of 12.345678 s gives 345678.
int microseconds_part(time_point time) {
    return static_cast<int>(time.time_since_epoch() % 1s / 1us);
}

int ktimer_item_op_cmp(const ktimer_item& item, const ktimer_key& key) {
    return match_if(item.key == key);
}

void repeat(ktimer& timers, std::unique_ptr<ktimer_item> item, time_point now) {
    LOG("time out = %d:%d,interval=%d", seconds_part(item->expiry), microseconds_part(item->expiry),
        poll_timeout(item->interval));
    // Whole seconds are compared. Due at 10.9 and now 13.1 gives 3, so the next expiry counts from
    // now; due at 10.1 and now 12.9 gives 2, so it counts from 10.1 and missed rounds are made up.
    if (whole_seconds(now) - whole_seconds(item->expiry) > longest_catch_up)
        item->expiry = now;
    item->expiry += item->interval;
    klist_insert(timers.items, std::move(item));
}

} // namespace

int ktimer_item_cmp(const ktimer_item& item, const ktimer_item& key) {
    return order_of(item.expiry, key.expiry);
}

void ktimer_add(ktimer& timers, milliseconds delay, ktimer_key key, std::function<int()> fire) {
    // A negative delay counts as zero. The clamped delay is also the interval, so a timer set with
    // zero does not repeat.
    delay = std::clamp(delay, 0ms, longest_delay);
    const time_point now = monotonic_now();
    const time_point expiry = now + delay;
    LOG("now is %d:%d", seconds_part(now), microseconds_part(now));
    LOG("inser a timer %d:%d", seconds_part(expiry), microseconds_part(expiry));
    klist_insert(timers.items,
                 std::make_unique<ktimer_item>(ktimer_item{expiry, delay, key, std::move(fire)}));
}

void ktimer_remove(ktimer& timers, ktimer_key key) {
    LOG("ktimer size = %zu", timers.items.size());
    klist_delete_ex(timers.items, key, ktimer_item_op_cmp);
    LOG("ktimer size = %zu", timers.items.size());
}

bool ktimer_is_set(const ktimer& timers, ktimer_key key) {
    return klist_search_ex(timers.items, key, ktimer_item_op_cmp) != nullptr;
}

// Does not reach the timer whose callback is running, so a callback that ends its own argument
// must not return timer_again.
void ktimer_forget(ktimer& timers, const void* argument) {
    timers.items.items.remove_if([&](const auto& item) { return item->key.argument == argument; });
}

std::optional<milliseconds> ktimer_get_timeout(const ktimer& timers) {
    const ktimer_item* next = klist_first(timers.items);
    if (!next)
        return std::nullopt;
    return time_until(next->expiry);
}

void ktimer_run(ktimer& timers) {
    while (const ktimer_item* next = klist_first(timers.items)) {
        // Read anew for each item, so a timer that falls due during a slow callback still fires in
        // this call.
        const time_point now = monotonic_now();
        if (next->expiry >= now)
            return;
        // While it fires, the item is not in the list: ktimer_is_set does not see it, and
        // cancelling its key does not stop the repeat.
        auto item = klist_pop(timers.items);
        if (item->fire() == timer_again && item->interval > 0ms)
            repeat(timers, std::move(item), now);
    }
}

} // namespace sipua
