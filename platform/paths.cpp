#include "platform/paths.h"

#include <cstdlib>

std::string ata_path(std::string_view built_in) {
    const char* root = std::getenv("ATA_ROOT");
    return std::string(root ? root : "").append(built_in);
}
