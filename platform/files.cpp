#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#include "platform/unique_fd.h"

namespace {

bool sync_folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const unique_fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && ::fsync(fd.get()) == 0;
}

} // namespace

std::optional<std::string> read_file(const std::string& path) {
    const unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    std::string content;
    for (char block[4096];;) {
        const ssize_t got =
            retry_interrupted([&] { return ::read(fd.get(), block, sizeof block); });
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return content;
        content.append(block, got);
    }
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t done =
            retry_interrupted([&] { return ::write(fd, data.data(), data.size()); });
        if (done < 0)
            return false;
        data.remove_prefix(done);
    }
    return true;
}

bool replace_file(const std::string& path, std::string_view content, mode_t mode, outlasts mishap) {
    const bool flush = mishap == outlasts::power_cut;
    const std::string draft = path + ".new";
    ::unlink(draft.c_str());
    const unique_fd fd(::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    return fd && write_all(fd.get(), content) && (!flush || ::fsync(fd.get()) == 0) &&
           std::rename(draft.c_str(), path.c_str()) == 0 && (!flush || sync_folder_of(path));
}

bool remove_file(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? sync_folder_of(path) : errno == ENOENT;
}

bool make_parent_folders(const std::string& path) {
    for (size_t slash = 0; (slash = path.find('/', slash + 1)) != std::string::npos;) {
        if (::mkdir(path.substr(0, slash).c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}
