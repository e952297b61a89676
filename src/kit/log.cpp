#include "kit/log.h"

#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

#include "platform/files.h"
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

// How long the handler waits for a reader of the log that has stopped reading: the program must
// still end, so that it is started again.
constexpr int patience_when_ending_ms = 2000;

int milliseconds_until(const timespec& deadline) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long left =
        (deadline.tv_sec - now.tv_sec) * 1000 + (deadline.tv_nsec - now.tv_nsec) / 1'000'000;
    return static_cast<int>(std::clamp(left, 0L, static_cast<long>(patience_when_ending_ms)));
}

// Only what is safe in a signal handler. Without a deadline it waits for the reader as a blocking
// write would; with one, as the handler has, it never blocks in write and gives up at the deadline.
void write_gathered(gathered_stream& stream, const timespec* deadline = nullptr) {
    while (stream.written < stream.size) {
        size_t length = stream.size - stream.written;
        if (deadline) {
            pollfd writable{.fd = stream.fd, .events = POLLOUT, .revents = 0};
            const int ready = ::poll(&writable, 1, milliseconds_until(*deadline));
            if (ready == 0 || (ready < 0 && errno != EINTR))
                break;
            if (ready < 0)
                continue;
            // A pipe with room takes this much without blocking.
            length = std::min<size_t>(length, PIPE_BUF);
        }
        const ssize_t done = ::write(stream.fd, stream.text.data() + stream.written, length);
        if (done > 0) {
            stream.written = stream.written + done;
            continue;
        }
        if (done < 0 && errno == EINTR)
            continue;
        // Standard error may be a pipe that its reader made non-blocking: a slow reader must not
        // cost the rest of a pass's lines.
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (deadline)
                continue;
            pollfd writable{.fd = stream.fd, .events = POLLOUT, .revents = 0};
            const int ready = ::poll(&writable, 1, -1);
            if (ready > 0 || (ready < 0 && errno == EINTR))
                continue;
        }
        break;
    }
    stream.size = 0;
    stream.written = 0;
}

void write_gathered(const timespec* deadline = nullptr) {
    write_gathered(plain_stream, deadline);
    write_gathered(log_stream, deadline);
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
        write_all(stream.fd, text);
        return;
    }
    if (text.size() > stream.text.size() - stream.size)
        write_gathered(stream);
    if (text.size() >= stream.text.size()) {
        write_all(stream.fd, text);
        return;
    }
    std::memcpy(stream.text.data() + stream.size, text.data(), text.size());
    stream.size = stream.size + text.size();
}

// Writes what is gathered, then lets the signal take its earlier course: a fault that the program
// made comes again when the handler returns, and any other signal is raised anew.
void on_ending_signal(int signal, siginfo_t* info, void*) {
    const int error = errno;
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += patience_when_ending_ms / 1000;
    write_gathered(&deadline);
    for (size_t i = 0; i < std::size(ending_signals); ++i) {
        if (ending_signals[i] == signal)
            ::sigaction(signal, &earlier_handlers[i], nullptr);
    }
    // A signal from the kernel that is no fault, as SIGINT from the terminal, has a positive code
    // too; and a memory error that the kernel only reports does not come again.
    const bool comes_again = is_one_of(fault_signals, signal) && info->si_code > 0 &&
                             !(signal == SIGBUS && info->si_code == BUS_MCEERR_AO);
    if (!comes_again)
        ::raise(signal);
    errno = error;
}

bool is_ours(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == on_ending_signal;
}

constexpr const char* position_form = "\x1b[1;32m%s:%d:%s():\x1b[m";

// Writes what position_form makes of the place at `start`, and returns its length, or 0 when it
// needs all of `room` or more. Every line begins so: copied by hand, it costs far less than
// through snprintf.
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
    std::string entry = strfmt(position_form, file, line, function) + vstrfmt(format, args);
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
        const bool ignored = current.sa_handler == SIG_IGN;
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
