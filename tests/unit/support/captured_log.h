// What a piece of work writes to the log, which goes to standard error.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kit/log.h"

inline std::string log_of(auto&& work) {
    sipua::log_flush();
    testing::internal::CaptureStderr();
    work();
    sipua::log_flush();
    return testing::internal::GetCapturedStderr();
}

inline size_t occurrences(std::string_view text, std::string_view part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}
