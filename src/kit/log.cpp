#include "kit/log.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
std::array<char, gathered_capacity> gathered;
volatile size_t gathered_size = 0;

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};
struct sigaction earlier_handlers[std::size(fatal_signals)];

// Only what is safe in a signal handler.
void write_gathered() {
    size_t done = 0;
    while (done < gathered_size) {
        const ssize_t written =
            ::write(STDERR_FILENO, gathered.data() + done, gathered_size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += written;
    }
    gathered_size = 0;
}

void append(std::string_view text) {
    if (text.size() > gathered.size() - gathered_size)
        write_gathered();
    if (text.size() >= gathered.size()) {
        write_all(STDERR_FILENO, text);
        return;
    }
    std::memcpy(gathered.data() + gathered_size, text.data(), text.size());
    gathered_size = gathered_size + text.size();
}

// Writes what is gathered, then lets the signal take its earlier course: a fault comes again when
// the handler returns, and a signal that was sent is raised anew.
void on_fatal_signal(int signal, siginfo_t* info, void*) {
    write_gathered();
    for (size_t i = 0; i < std::size(fatal_signals); ++i) {
        if (fatal_signals[i] == signal)
            ::sigaction(signal, &earlier_handlers[i], nullptr);
    }
    if (signal == SIGABRT || info->si_code <= 0)
        ::raise(signal);
}

} // namespace

namespace {

constexpr const char* position_form = "\x1b[1;32m%s:%d:%s():\x1b[m";

void write_whole_entry(const char* file, int line, const char* function, const char* format,
                       va_list args) {
    std::string entry = strfmt(position_form, file, line, function) + vstrfmt(format, args);
    if (!entry.ends_with('\n'))
        entry += '\n';
    write_all(STDERR_FILENO, entry);
}

// Formats the entry at the end of the gathered lines; false when it does not fit there.
bool gather_entry(const char* file, int line, const char* function, const char* format,
                  va_list args) {
    char* const start = gathered.data() + gathered_size;
    const size_t room = gathered.size() - gathered_size;
    const int head = std::snprintf(start, room, position_form, file, line, function);
    if (head < 0 || static_cast<size_t>(head) >= room)
        return false;
    const int body = std::vsnprintf(start + head, room - head, format, args);
    // One byte to spare for the line ending that may be missing.
    if (body < 0 || static_cast<size_t>(head + body) + 1 >= room)
        return false;
    size_t size = head + body;
    if (size == 0 || start[size - 1] != '\n')
        start[size++] = '\n';
    gathered_size = gathered_size + size;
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
            write_gathered();
        va_list copy;
        va_copy(copy, args);
        errno = error; // for "%m"
        gathered_it = gather_entry(file, line, function, format, copy);
        va_end(copy);
    }
    if (!gathered_it) {
        errno = error;
        write_whole_entry(file, line, function, format, args);
    }
    va_end(args);
    errno = error;
}

void log_text(std::string_view text) {
    if (gathering) {
        append(text);
        return;
    }
    const int error = errno;
    write_all(STDERR_FILENO, text);
    errno = error;
}

void log_flush() {
    const int error = errno;
    write_gathered();
    errno = error;
}

void log_start() {
    std::atexit(log_flush);
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO;
    ::sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(fatal_signals); ++i)
        ::sigaction(fatal_signals[i], &action, &earlier_handlers[i]);
}

} // namespace sipua
