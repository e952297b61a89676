// Whole files in and out. On failure errno tells why.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

std::optional<std::string> read_file(const std::string& path);

bool write_all(int fd, std::string_view data);

enum class outlasts { crash, power_cut };

// Replaces the file so that such a mishap leaves the old content or the new, whole. Writers of the
// same path must not run at the same time.
bool replace_file(const std::string& path, std::string_view content, mode_t mode,
                  outlasts mishap = outlasts::power_cut);

// Removes the file for good; a file that is not there counts as removed.
bool remove_file(const std::string& path);

// Creates the folders that lead to the path.
bool make_parent_folders(const std::string& path);
