// Built-in paths lie below the environment variable ATA_ROOT, which is empty on a board.
#pragma once

#include <string>
#include <string_view>

// Where a built-in absolute path lies. A path that the user gave never passes through here.
std::string ata_path(std::string_view built_in);
