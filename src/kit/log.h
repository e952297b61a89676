// The log of sipua: every step, to standard error, behind its source position. There are no levels.
// Passwords and keys never go here.
#pragma once

namespace sipua {

// Keeps errno, and takes "%m" for its text.
[[gnu::format(printf, 4, 5)]] void log_line(const char* file, int line, const char* function,
                                            const char* format, ...);

} // namespace sipua

#define LOG(...) ::sipua::log_line(__FILE__, __LINE__, __func__, __VA_ARGS__)
#define RED(text) "\x1b[1;31m" text "\x1b[m"
#define LOG_CHECKPOINT() LOG("\x1b[1;33mCHECKPOINT\x1b[m")
#define LOG_FAILED() LOG(RED("FUNCTION FAILED"))
