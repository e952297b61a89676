#include "kit/log.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <thread>

namespace sipua {
namespace {

using testing::HasSubstr;
using namespace std::chrono_literals;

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

    // A line starts as any other when its place no longer fits after the gathered text, and when
    // the line is longer than the buffer.
    const auto head = [](int line) {
        return "\x1b[1;32mtests/unit/kit/log_test.cpp:" + std::to_string(line) +
               ":operator()():\x1b[m";
    };
    const std::string filler(64 * 1024 - 30, 'z');
    const int short_at = __LINE__ + 3;
    EXPECT_EQ(captured([&] {
                  log_text(filler);
                  LOG("short");
                  log_flush();
              }),
              filler + head(short_at) + "short\n");
    const int long_at = __LINE__ + 1;
    EXPECT_EQ(captured([&] { LOG("%s", huge.c_str()); }), head(long_at) + huge + "\n");
}

TEST(log, keeps_the_order_of_the_log_and_the_plain_lines_in_one_file) {
    log_flush();
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int saved_out = ::dup(STDOUT_FILENO);
    const int saved_err = ::dup(STDERR_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    ::dup2(ends[1], STDERR_FILENO);
    log_start();
    print_out("first\n");
    log_text("second\n");
    print_out("third\n");
    log_text("fourth\n");
    log_flush();
    ::dup2(saved_out, STDOUT_FILENO);
    ::dup2(saved_err, STDERR_FILENO);
    log_start();
    ::close(ends[1]);
    std::string both(64, '\0');
    both.resize(std::max<ssize_t>(::read(ends[0], both.data(), both.size()), 0));
    ::close(ends[0]);
    ::close(saved_out);
    ::close(saved_err);
    EXPECT_EQ(both, "first\nsecond\nthird\nfourth\n");
}

TEST(log, waits_for_a_slow_reader_of_a_pipe_that_does_not_block) {
    log_flush();
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    ASSERT_GT(::fcntl(ends[1], F_SETPIPE_SZ, 4096), 0);
    const std::string text(40'000, 'w');
    std::string read_back;
    std::thread reader([&] {
        std::this_thread::sleep_for(50ms);
        char chunk[1024];
        for (;;) {
            const ssize_t got = ::read(ends[0], chunk, sizeof chunk);
            if (got == 0)
                break;
            if (got > 0)
                read_back.append(chunk, got);
            else
                std::this_thread::sleep_for(1ms);
        }
    });
    const int saved_err = ::dup(STDERR_FILENO);
    ::dup2(ends[1], STDERR_FILENO);
    ::close(ends[1]);
    log_text(text);
    log_flush();
    ::dup2(saved_err, STDERR_FILENO);
    ::close(saved_err);
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(read_back.size(), text.size());
}

TEST(log, keeps_errno) {
    errno = EAGAIN;
    captured([] {
        LOG("%m");
        log_flush();
    });
    EXPECT_EQ(errno, EAGAIN);
}

volatile bool bottomless = true;

[[gnu::noinline]] int deeper(int depth) {
    volatile char frame[1024] = {};
    frame[0] = static_cast<char>(depth);
    return bottomless ? deeper(depth + 1) + frame[0] : 0;
}

void fault() {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

void queue_to_myself(int signal, int code) {
    siginfo_t info{};
    info.si_signo = signal;
    info.si_code = code;
    ::syscall(SYS_rt_sigqueueinfo, ::getpid(), signal, &info);
}

// A fault ends the program as the handler before ours would have it: by the signal, or under the
// sanitiser with its own report and status.
auto ended_by_fault(int signal) {
#ifdef __SANITIZE_ADDRESS__
    static_cast<void>(signal);
    return testing::ExitedWithCode(1);
#else
    return testing::KilledBySignal(signal);
#endif
}

TEST(log_death, a_crash_loses_no_line) {
    const auto crash = [](auto&& how) {
        log_start();
        LOG("last words");
        how();
    };
    EXPECT_EXIT(crash([] { std::abort(); }), testing::KilledBySignal(SIGABRT), "last words");
    EXPECT_EXIT(crash([] { std::raise(SIGSEGV); }), ended_by_fault(SIGSEGV), "last words");
    EXPECT_EXIT(crash(fault), ended_by_fault(SIGSEGV), "last words");
    EXPECT_EXIT(crash([] { deeper(0); }), ended_by_fault(SIGSEGV), "last words");
#ifndef ATA_UNDER_EMULATOR
    // An error in memory that the kernel only reports does not come again, yet must end the
    // program as it would have.
    EXPECT_EXIT(crash([] { queue_to_myself(SIGBUS, BUS_MCEERR_AO); }), ended_by_fault(SIGBUS),
                "last words");
#endif
    // A fault that was set to be ignored still ends the program, and must lose no line either.
    const auto ignored_fault = [] {
        std::signal(SIGSEGV, SIG_IGN);
        log_start();
        LOG("last words");
        fault();
    };
    EXPECT_EXIT(ignored_fault(), testing::KilledBySignal(SIGSEGV), "last words");
    // One that someone sends is ignored: the program goes on, with the line it was making.
    const auto sent_while_ignored = [] {
        std::signal(SIGSEGV, SIG_IGN);
        log_start();
        LOG("before");
        std::raise(SIGSEGV);
        LOG("after");
        fault();
    };
    EXPECT_EXIT(sent_while_ignored(), testing::KilledBySignal(SIGSEGV),
                testing::AllOf(HasSubstr("before"), HasSubstr("after")));
    EXPECT_EXIT(crash([] { std::exit(3); }), testing::ExitedWithCode(3), "last words");
    // Told to end, the program still ends by the signal, as its parent must see.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        EXPECT_EXIT(crash([signal] { std::raise(signal); }), testing::KilledBySignal(signal),
                    "last words");
    // As the terminal's Ctrl-C comes: from the kernel, with a positive code like a fault's.
    EXPECT_EXIT(crash([] { queue_to_myself(SIGINT, SI_KERNEL); }), testing::KilledBySignal(SIGINT),
                "last words");
}

TEST(log_death, a_signal_that_was_ignored_stays_so) {
    const auto hang_up = [] {
        std::signal(SIGHUP, SIG_IGN);
        log_start();
        LOG("held until the end of the pass");
        std::raise(SIGHUP);
        ::_exit(4);
    };
    EXPECT_EXIT(hang_up(), testing::ExitedWithCode(4), testing::Not(HasSubstr("held")));
}

// Standard error is a full pipe that no one reads, blocking or not. An alarm ends a program that
// waits for ever.
TEST(log_death, ends_even_when_no_one_reads_the_log) {
    const auto stuck = [](bool blocking) {
        int ends[2];
        if (::pipe2(ends, O_NONBLOCK) != 0)
            ::_exit(5);
        const std::string filler(4096, 'f');
        while (::write(ends[1], filler.data(), filler.size()) > 0) {
        }
        if (blocking)
            ::fcntl(ends[1], F_SETFL, 0);
        log_start();
        ::dup2(ends[1], STDERR_FILENO);
        LOG("never read");
        ::alarm(10);
        std::raise(SIGTERM);
    };
    for (const bool blocking : {false, true})
        EXPECT_EXIT(stuck(blocking), testing::KilledBySignal(SIGTERM), "") << blocking;
}

} // namespace
} // namespace sipua
