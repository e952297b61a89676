// Starting other programs.
#pragma once

#include <string>
#include <vector>

// Starts the program without a shell and does not wait for it, so the caller ignores SIGCHLD. It
// inherits no descriptor but the three standard ones. False, with errno, when it cannot be started.
bool start_program(const std::string& path, std::vector<std::string> arguments);
