// An empty ATA_ROOT of the test's own, removed afterwards.
#pragma once

#include <string>
#include <string_view>

class temp_root {
public:
    temp_root();
    ~temp_root();
    temp_root(const temp_root&) = delete;
    temp_root& operator=(const temp_root&) = delete;

    // Writes a file at a built-in path such as "/etc/hosts".
    void write(std::string_view built_in, std::string_view content) const;

private:
    std::string path_ = "/tmp/ata-unit." + std::string(6, 'X');
};
