// The log of sipua: every step, to standard error, behind its source position. There are no levels.
// Passwords and keys never go here.
//
// Lines are gathered in memory and written with one call: before the loop sleeps and before any
// other wait that can block (log_flush), when the buffer is full, at exit, and from a handler of
// the faults, an abort and the signals that tell the program to end (SIGTERM, SIGINT, SIGHUP and
// SIGQUIT), so that even a crash loses no line.
#pragma once

#include <string_view>

namespace sipua {

// Keeps errno, and takes "%m" for its text.
[[gnu::format(printf, 4, 5)]] void log_line(const char* file, int line, const char* function,
                                            const char* format, ...);

// A text of its own form, as it stands, in its place among the lines.
void log_text(std::string_view text);

// A plain text on standard output, gathered and written like the log.
[[gnu::format(printf, 1, 2)]] void print_out(const char* format, ...);

// Writes what has been gathered. Keeps errno.
void log_flush();

// Writes the gathered lines at exit and on those signals, and sees whether standard output and
// standard error go to one file; called first thing, and again should either be redirected.
void log_start();

} // namespace sipua

#define LOG(...) ::sipua::log_line(__FILE__, __LINE__, __func__, __VA_ARGS__)
#define RED(text) "\x1b[1;31m" text "\x1b[m"
#define LOG_CHECKPOINT() LOG("\x1b[1;33mCHECKPOINT\x1b[m")
#define LOG_FAILED() LOG(RED("FUNCTION FAILED"))
