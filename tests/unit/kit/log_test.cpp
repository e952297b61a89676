#include "kit/log.h"

#include <gmock/gmock.h>

#include <sys/mman.h>

#include <csignal>

namespace sipua {
namespace {

using testing::HasSubstr;

std::string captured(auto&& work) {
    testing::internal::CaptureStderr();
    work();
    return testing::internal::GetCapturedStderr();
}

TEST(log, is_written_when_flushed_and_when_full) {
    log_flush();
    const int logged_at = __LINE__ + 1;
    EXPECT_EQ(captured([] { LOG("held %d", 1); }), "");
    EXPECT_EQ(captured([] { log_flush(); }),
              "\x1b[1;32mtests/unit/kit/log_test.cpp:" + std::to_string(logged_at) +
                  ":operator()():\x1b[mheld 1\n");

    // A busy pass writes out what it has gathered whenever there is no more room.
    const std::string line(999, 'x');
    const std::string early = captured([&] {
        for (int i = 0; i < 100; ++i)
            log_text(line + "\n");
    });
    EXPECT_GE(early.size(), 60'000U);
    EXPECT_EQ(early.size() % 1000, 0U);
    EXPECT_EQ(early.size() + captured([] { log_flush(); }).size(), 100'000U);

    // A text longer than the buffer goes out whole, after what came before it.
    const std::string huge(100'000, 'y');
    EXPECT_EQ(captured([&] {
                  log_text("before\n");
                  log_text(huge);
              }),
              "before\n" + huge);
}

TEST(log, keeps_errno) {
    errno = EAGAIN;
    captured([] {
        LOG("%m");
        log_flush();
    });
    EXPECT_EQ(errno, EAGAIN);
}

TEST(log_death, a_crash_loses_no_line) {
    const auto crash = [](auto&& how) {
        log_start();
        LOG("last words");
        how();
    };
    EXPECT_DEATH(crash([] { std::abort(); }), "last words");
    EXPECT_DEATH(crash([] { std::raise(SIGSEGV); }), "last words");
    EXPECT_DEATH(crash([] {
                     void* page =
                         ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                     *static_cast<volatile int*>(page) = 1;
                 }),
                 "last words");
    EXPECT_EXIT(crash([] { std::exit(3); }), testing::ExitedWithCode(3), "last words");
}

} // namespace
} // namespace sipua
