#include "platform/debug_log.h"

#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/text.h"

namespace {

const char* log_name = "";

} // namespace

void set_log_name(const char* name) {
    log_name = name;
}

// NOLINTNEXTLINE(bugprone-reserved-identifier)
void __debug_log(log_level level, const char* function, const char* file, int line,
                 const char* format, ...) {
    const int error = errno;
    va_list args;
    va_start(args, format);
    const std::string message = blank_controls(trim(vstrfmt(format, args)));
    va_end(args);

    write_all(STDERR_FILENO, strfmt("%s<%d> %s:%d:%s(): %s\n", log_name, static_cast<int>(level),
                                    file, line, function, message.c_str()));
    errno = error;
}
