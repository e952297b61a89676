#include "support/temp_root.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/files.h"
#include "platform/paths.h"

temp_root::temp_root() {
    if (!::mkdtemp(path_.data()))
        throw std::runtime_error("cannot create " + path_);
    ::setenv("ATA_ROOT", path_.c_str(), 1);
    for (const char* folder : {"/tmp/", "/etc/", "/dev/", "/var/run/"})
        make_parent_folders(ata_path(folder));
}

temp_root::~temp_root() {
    ::unsetenv("ATA_ROOT");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void temp_root::write(std::string_view built_in, std::string_view content) const {
    const std::string path = path_ + std::string(built_in);
    if (!make_parent_folders(path) || !replace_file(path, content, 0644))
        throw std::runtime_error("cannot write " + path);
}
