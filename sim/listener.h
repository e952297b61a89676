// The listening socket of a stand-in.
#pragma once

#include <cstdio>

#include "platform/files.h"
#include "platform/sockets.h"
#include "platform/text.h"

namespace sim {

// A socket that nobody answers on is left over from an earlier run, and is replaced.
// A failure is printed in the name of `program`, which stands in for a `role`.
inline unique_fd listen_unless_served(const std::string& path, int type, const char* program,
                                      const char* role) {
    if (connect_path(open_socket(AF_UNIX, type).get(), path)) {
        std::fprintf(stderr, "%s: another %s already serves %s\n", program, role, path.c_str());
        return {};
    }
    unique_fd fd = open_socket(AF_UNIX, type);
    if (fd && make_parent_folders(path) && bind_path(fd.get(), path) &&
        ::listen(fd.get(), SOMAXCONN) == 0)
        return fd;
    std::perror(strfmt("%s: cannot listen on %s", program, path.c_str()).c_str());
    return {};
}

} // namespace sim
