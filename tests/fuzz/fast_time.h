// The monotonic clock of a fuzz target, which only its waits move.
#pragma once

#include <chrono>

// Moves the clock on, as the time that a busy loop would take.
void skip_time(std::chrono::microseconds duration);
