// The logger of the channel controller: one line for each entry, to standard error, with the level
// and the place in the source.
#pragma once

enum class log_level { system_error = 1, failed = 2, check_point = 3, information = 4 };

// The name in front of every entry.
void set_log_name(const char* name);

// Keeps errno, and takes "%m" for its text. Control characters are logged as blanks.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the platform's name for it
[[gnu::format(printf, 5, 6)]] void __debug_log(log_level level, const char* function,
                                               const char* file, int line, const char* format, ...);

#define ATA_LOG_AT(level, ...) __debug_log(level, __func__, __FILE__, __LINE__, __VA_ARGS__)
#define ATA_SYS_ERROR() ATA_LOG_AT(log_level::system_error, "SYS ERROR: %m")
#define ATA_FAILED() ATA_LOG_AT(log_level::failed, "FAILED")
#define ATA_CHECK_POINT() ATA_LOG_AT(log_level::check_point, "CHECK POINT")
#define ATA_LOG(...) ATA_LOG_AT(log_level::information, __VA_ARGS__)
