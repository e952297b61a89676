// What a fuzz target does when the code under it has broken a promise.
#pragma once

#include <cstdlib>

inline void check(bool holds) {
    if (!holds)
        std::abort();
}
