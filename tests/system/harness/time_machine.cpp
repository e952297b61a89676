// Loaded into a program under test (LD_PRELOAD), this lets the test move that program's clocks.
//
// The test sends a command on the descriptor TIME_MACHINE_FD, and gets a number back once the
// program next has nothing to do:
//   advance MS   lets that much time pass, one poll() time-out after another, so that every timer
//                fires in its turn; answers with the milliseconds that the clock has been moved
//   wall         answers with the program's date, in seconds
//   heap         answers with the bytes in use
//   leaks        runs the leak checker; answers 0 when it found nothing
// With TIME_MACHINE_FROZEN set, no time passes by itself. Setting the date changes this program's
// view of it and nothing else.
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using duration = std::chrono::nanoseconds;

namespace {

enum class request { none, advance, wall, heap, leaks };

int control = -1;
bool frozen = false;
duration frozen_at{};
duration date_offset{};
duration moved{};
duration budget{};
request pending = request::none;

duration real_time(clockid_t clock) {
    timespec time{};
    ::syscall(SYS_clock_gettime, clock, &time);
    return std::chrono::seconds(time.tv_sec) + duration(time.tv_nsec);
}

timespec to_timespec(duration time) {
    return {static_cast<time_t>(time / 1s), static_cast<long>(time % 1s / 1ns)};
}

// Even frozen time creeps, because a timer fires only once it has strictly expired.
duration monotonic() {
    return (frozen ? frozen_at += 1us : real_time(CLOCK_MONOTONIC)) + moved;
}

[[gnu::constructor]] void attach() {
    date_offset = real_time(CLOCK_REALTIME) - real_time(CLOCK_MONOTONIC);
    if (const char* fd = std::getenv("TIME_MACHINE_FD")) {
        control = std::atoi(fd);
        frozen_at = real_time(CLOCK_MONOTONIC);
        frozen = std::getenv("TIME_MACHINE_FROZEN") != nullptr;
        ::fcntl(control, F_SETFD, FD_CLOEXEC);
    }
    ::unsetenv("TIME_MACHINE_FD");
    ::unsetenv("LD_PRELOAD");
}

template <typename Result>
Result sanitizer_call(const char* name, Result without_sanitizer) {
    const auto call = reinterpret_cast<Result (*)()>(::dlsym(RTLD_DEFAULT, name));
    return call ? call() : without_sanitizer;
}

long long result_of(request asked) {
    switch (asked) {
    case request::wall:
        return (monotonic() + date_offset) / 1s;
    case request::heap:
        return sanitizer_call("__sanitizer_get_current_allocated_bytes", ::mallinfo2().uordblks);
    case request::leaks:
        return sanitizer_call("__lsan_do_recoverable_leak_check", 0);
    default:
        return moved / 1ms;
    }
}

void answer() {
    const std::string text = std::to_string(result_of(pending));
    ::send(control, text.data(), text.size(), MSG_NOSIGNAL);
    pending = request::none;
}

void read_command() {
    char text[64] = {};
    if (::recv(control, text, sizeof text - 1, 0) <= 0)
        ::_exit(EXIT_FAILURE); // the test is gone
    const std::string_view command = text;
    pending = command == "wall"    ? request::wall
              : command == "heap"  ? request::heap
              : command == "leaks" ? request::leaks
                                   : request::advance;
    if (pending == request::advance)
        budget = std::chrono::milliseconds(std::atoll(text + command.find(' ')));
}

// Waits on the program's descriptors and on ours, and counts the program's that are ready.
int real_poll(pollfd* fds, nfds_t count, const timespec* limit) {
    std::vector<pollfd> all(fds, fds + count);
    all.push_back({pending == request::none ? control : -1, POLLIN, 0});
    const int ready = ::ppoll(all.data(), all.size(), limit, nullptr);
    std::copy_n(all.begin(), count, fds);
    if (ready <= 0 || !all.back().revents)
        return ready;
    read_command();
    return ready - 1;
}

} // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* time) noexcept {
    *time = to_timespec(clock == CLOCK_MONOTONIC  ? monotonic()
                        : clock == CLOCK_REALTIME ? monotonic() + date_offset
                                                  : real_time(clock));
    return 0;
}

extern "C" int settimeofday(const timeval* date, const struct timezone*) noexcept {
    date_offset = std::chrono::seconds(date->tv_sec) - monotonic();
    return 0;
}

extern "C" int poll(pollfd* fds, nfds_t count, int timeout) {
    const duration deadline =
        timeout < 0 ? duration::max() : monotonic() + std::chrono::milliseconds(timeout);
    for (;;) {
        const duration left = std::max(deadline - monotonic(), 0ns);
        const bool look_only = pending != request::none || left == 0ns;
        const timespec limit = to_timespec(look_only ? 0ns : left);
        const bool endless = !look_only && (frozen || timeout < 0);
        if (const int ready = real_poll(fds, count, endless ? nullptr : &limit);
            ready || left == 0ns)
            return ready;
        if (!look_only)
            continue;
        const duration step = std::min(budget, left);
        moved += step;
        budget -= step;
        if (step == 0ns)
            answer();
    }
}
