// The monotonic clock of a fuzz target, which only its waits move, and what stands for a busy loop.
#pragma once

#include <chrono>

// Moves the clock on, as the time that a busy loop would take.
void skip_time(std::chrono::microseconds duration);
