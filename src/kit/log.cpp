#include "kit/log.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>
#include <string_view>
#include <utility>

#include "platform/text.h"

namespace sipua {
namespace {

#ifdef ATA_LOG_AT_ONCE
constexpr bool gathering = false;
#else
constexpr bool gathering = true;
#endif

// Room for a busy pass of the loop; a longer text goes out on its own.
constexpr size_t gathered_capacity = 64 * 1024;

// Plain storage, so that the signal handler can write it without touching the heap.
struct gathered_stream {
    const int fd;
    std::array<char, gathered_capacity> text;
    volatile size_t size = 0;
    // How much of it has been written already, should a signal stop the writing half way. The
    // handler goes on from there: should the signal come in the middle of a write, the text of
    // that write may come twice, but none is lost.
    volatile size_t written = 0;
};

gathered_stream log_stream{STDERR_FILENO, {}};
gathered_stream plain_stream{STDOUT_FILENO, {}};

// The faults, which come again when the handler returns, and the signals that end the program:
// an abort, and those that tell it to end, which stay ignored when they were.
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int telling_signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr int ending_signals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL,
                                  SIGTERM, SIGINT, SIGHUP,  SIGQUIT};
struct sigaction earlier_handlers[std::size(ending_signals)];

bool is_one_of(std::span<const int> signals, int signal) {
    return std::ranges::find(signals, signal) != signals.end();
}

// For the handler, when the fault is a stack that has run out.
alignas(16) std::array<char, 64 * 1024> signal_stack;

// The handler's patience with a reader of the log that takes nothing, and with one that takes it
// too slowly: the program must still end, so that it is started again.
constexpr long stall_limit_ms = 2000;
constexpr long whole_limit_ms = 10000;

long milliseconds_since(const timespec& then) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - then.tv_sec) * 1000 + (now.tv_nsec - then.tv_nsec) / 1'000'000;
}

struct ending_patience {
    timespec began{};
    timespec progress{}; // the last write that took something

    int left_ms() const {
        const long left = std::min(stall_limit_ms - milliseconds_since(progress),
                                   whole_limit_ms - milliseconds_since(began));
        return static_cast<int>(std::max(left, 0L));
    }
};

// Writes `text` from `done` on, and moves `done` on with each write. A reader that is not ready is
// waited for: as long as a blocking write would, or with `patience` as long as that allows.
// Standard error may be a pipe that its reader made non-blocking, and a slow reader must not cost
// the rest of a pass's lines. Only what is safe in a signal handler.
void write_from(int fd, std::string_view text, volatile size_t& done, ending_patience* patience) {
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote > 0) {
            done = done + wrote;
            if (patience)
                ::clock_gettime(CLOCK_MONOTONIC, &patience->progress);
            continue;
        }
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int wait = patience ? patience->left_ms() : -1;
            pollfd writable{.fd = fd, .events = POLLOUT, .revents = 0};
            const int ready = wait == 0 ? 0 : ::poll(&writable, 1, wait);
            if (ready > 0 || (ready < 0 && errno == EINTR))
                continue;
        }
        break;
    }
}

void write_all_of(int fd, std::string_view text) {
    volatile size_t done = 0;
    write_from(fd, text, done, nullptr);
}

void write_gathered(gathered_stream& stream, ending_patience* patience = nullptr) {
    // The handler may come between the copy of a line and the size that takes it in.
    std::atomic_signal_fence(std::memory_order_acquire);
    write_from(stream.fd, {stream.text.data(), stream.size}, stream.written, patience);
    stream.size = 0;
    stream.written = 0;
}

void write_gathered() {
    write_gathered(plain_stream);
    write_gathered(log_stream);
}

// From the handler. A descriptor that would block is made not to for the time, so that a reader
// that takes nothing, such as a terminal stopped by XOFF, cannot hold the handler; it is left as
// it was for whoever shares it. The log goes first.
void write_gathered_when_ending() {
    ending_patience patience;
    ::clock_gettime(CLOCK_MONOTONIC, &patience.began);
    patience.progress = patience.began;
    for (gathered_stream* stream : {&log_stream, &plain_stream}) {
        const int flags = ::fcntl(stream->fd, F_GETFL);
        const bool blocking = flags >= 0 && !(flags & O_NONBLOCK);
        if (blocking)
            ::fcntl(stream->fd, F_SETFL, flags | O_NONBLOCK);
        write_gathered(*stream, &patience);
        if (blocking)
            ::fcntl(stream->fd, F_SETFL, flags);
    }
}

// Standard output and standard error on one file, as with 2>&1: the plain lines are gathered
// among the log's, in the order they were made, and all of them written together.
bool one_file = false;

bool same_file(int one, int other) {
    struct stat first {};
    struct stat second {};
    return ::fstat(one, &first) == 0 && ::fstat(other, &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

gathered_stream& stream_for_plain_lines() {
    return one_file ? log_stream : plain_stream;
}

void append(gathered_stream& stream, std::string_view text) {
    if (!gathering) {
        write_all_of(stream.fd, text);
        return;
    }
    if (text.size() > stream.text.size() - stream.size)
        write_gathered(stream);
    if (text.size() >= stream.text.size()) {
        write_all_of(stream.fd, text);
        return;
    }
    std::memcpy(stream.text.data() + stream.size, text.data(), text.size());
    std::atomic_signal_fence(std::memory_order_release);
    stream.size = stream.size + text.size();
}

bool is_ignoring(const struct sigaction& action) {
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN;
}

// Writes what is gathered, then lets the signal take its earlier course: a fault that the program
// made comes again when the handler returns, and any other signal is raised anew.
void on_ending_signal(int signal, siginfo_t* info, void*) {
    const int error = errno;
    // A signal from the kernel that is no fault, as SIGINT from the terminal, has a positive code
    // too; and a memory error that the kernel only reports does not come again.
    const bool comes_again = is_one_of(fault_signals, signal) && info->si_code > 0 &&
                             !(signal == SIGBUS && info->si_code == BUS_MCEERR_AO);
    const size_t index = std::ranges::find(ending_signals, signal) - std::begin(ending_signals);
    // A fault that someone sent, where faults are ignored, is ignored, and the program goes on
    // with its line half made. abort() ends the program all the same.
    if (is_ignoring(earlier_handlers[index]) && !comes_again && signal != SIGABRT) {
        errno = error;
        return;
    }
    write_gathered_when_ending();
    ::sigaction(signal, &earlier_handlers[index], nullptr);
    if (!comes_again)
        ::raise(signal);
    errno = error;
}

bool is_ours(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == on_ending_signal;
}

// Writes the place of a line, "\x1b[1;32m%s:%d:%s():\x1b[m" of file, line and function, at `start`,
// and returns its length, or 0 when it needs all of `room` or more. Every line begins so: copied
// by hand, it costs far less than through snprintf.
size_t put_position(char* start, size_t room, const char* file, int line, const char* function) {
    constexpr std::string_view colour = "\x1b[1;32m";
    constexpr std::string_view plain = "():\x1b[m";
    std::array<char, 16> number{};
    const size_t digits = std::to_chars(number.begin(), number.end(), line).ptr - number.data();
    const std::string_view parts[] = {colour, file,     ":",  {number.data(), digits},
                                      ":",    function, plain};
    size_t size = 0;
    for (const std::string_view part : parts) {
        if (part.size() >= room - size)
            return 0;
        std::memcpy(start + size, part.data(), part.size());
        size += part.size();
    }
    return size;
}

// For a line that does not fit in the buffer, or when nothing is gathered.
[[gnu::format(printf, 4, 0)]] void append_whole_entry(const char* file, int line,
                                                      const char* function, const char* format,
                                                      va_list args) {
    // Room for the colours, the separators and the digits of any line number.
    std::string entry(std::strlen(file) + std::strlen(function) + 32, '\0');
    entry.resize(put_position(entry.data(), entry.size(), file, line, function));
    entry += vstrfmt(format, args);
    if (!entry.ends_with('\n'))
        entry += '\n';
    append(log_stream, entry);
}

// Formats the entry at the end of the gathered lines; false when it does not fit there.
[[gnu::format(printf, 4, 0)]] bool gather_entry(const char* file, int line, const char* function,
                                                const char* format, va_list args) {
    char* const start = log_stream.text.data() + log_stream.size;
    const size_t room = log_stream.text.size() - log_stream.size;
    const size_t head = put_position(start, room, file, line, function);
    if (head == 0)
        return false;
    const int body = std::vsnprintf(start + head, room - head, format, args);
    // One byte to spare for the line ending that may be missing.
    if (body < 0 || head + body + 1 >= room)
        return false;
    size_t size = head + body;
    if (size == 0 || start[size - 1] != '\n')
        start[size++] = '\n';
    std::atomic_signal_fence(std::memory_order_release);
    log_stream.size = log_stream.size + size;
    return true;
}

} // namespace

void log_line(const char* file, int line, const char* function, const char* format, ...) {
    const int error = errno;
    va_list args;
    va_start(args, format);
    bool gathered_it = false;
    // Most lines fit in what is left of the buffer, the rest in an empty one.
    for (int attempt = 0; gathering && attempt < 2 && !gathered_it; ++attempt) {
        if (attempt)
            write_gathered(log_stream);
        va_list copy;
        va_copy(copy, args);
        errno = error; // for "%m"
        gathered_it = gather_entry(file, line, function, format, copy);
        va_end(copy);
    }
    if (!gathered_it) {
        errno = error;
        append_whole_entry(file, line, function, format, args);
    }
    va_end(args);
    errno = error;
}

void log_text(std::string_view text) {
    const int error = errno;
    append(log_stream, text);
    errno = error;
}

void print_out(const char* format, ...) {
    const int error = errno;
    va_list args;
    va_start(args, format);
    append(stream_for_plain_lines(), vstrfmt(format, args));
    va_end(args);
    errno = error;
}

void log_flush() {
    const int error = errno;
    write_gathered();
    errno = error;
}

void log_start() {
    log_flush();
    one_file = same_file(STDOUT_FILENO, STDERR_FILENO);
    static const bool once = [] {
        std::atexit(log_flush);
        // Another handler may have a stack of its own for signals already; it serves ours as well.
        stack_t alternate{};
        if (::sigaltstack(nullptr, &alternate) == 0 && (alternate.ss_flags & SS_DISABLE)) {
            alternate = {
                .ss_sp = signal_stack.data(), .ss_flags = 0, .ss_size = signal_stack.size()};
            ::sigaltstack(&alternate, nullptr);
        }
        return true;
    }();
    static_cast<void>(once);
    struct sigaction action {};
    action.sa_sigaction = on_ending_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    for (const int signal : ending_signals)
        ::sigaddset(&action.sa_mask, signal);
    // The first call takes over from whatever handles each signal. A later one, which the tests
    // make, only from the system's own action: a handler set since then is left alone.
    static bool first = true;
    for (size_t i = 0; i < std::size(ending_signals); ++i) {
        const int signal = ending_signals[i];
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || is_ours(current))
            continue;
        const bool ignored = is_ignoring(current);
        // A fault ends the program even when it is ignored, and so does an abort.
        if (ignored && is_one_of(telling_signals, signal))
            continue;
        if (!first && !ignored && current.sa_handler != SIG_DFL)
            continue;
        earlier_handlers[i] = current;
        ::sigaction(signal, &action, nullptr);
    }
    first = false;
}

} // namespace sipua
