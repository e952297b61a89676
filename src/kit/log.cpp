#include "kit/log.h"

#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/text.h"

namespace sipua {

void log_line(const char* file, int line, const char* function, const char* format, ...) {
    const int error = errno;
    va_list args;
    va_start(args, format);
    const std::string message = vstrfmt(format, args);
    va_end(args);

    std::string entry = strfmt("\x1b[1;32m%s:%d:%s():\x1b[m", file, line, function) + message;
    if (!entry.ends_with('\n'))
        entry += '\n';
    write_all(STDERR_FILENO, entry);
    errno = error;
}

} // namespace sipua
