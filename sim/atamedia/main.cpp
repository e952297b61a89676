// atamedia stands in for the board's media process on a PC. It serves every line's socket and
// carries G.711 over RTP, with WAV files for the telephones' handsets.
#include <poll.h>
#include <sys/signalfd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "sim/atamedia/requests.h"
#include "sim/listener.h"

namespace sim {

namespace {

constexpr int line_count = 8;

// Sound that is overdue is made up for, unless the process was stopped for longer than this.
constexpr milliseconds max_lag = 1s;

bool fail(const std::string& what) {
    std::perror(("atamedia: cannot " + what).c_str());
    return false;
}

bool start_listening(media_line& line) {
    line.listener =
        listen_unless_served(line.path, SOCK_STREAM | SOCK_NONBLOCK, "atamedia", "media process");
    return static_cast<bool>(line.listener);
}

unique_fd watch_stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);
    return unique_fd(::signalfd(-1, &signals, SFD_CLOEXEC));
}

void accept_session(media_line& line) {
    unique_fd fd(::accept4(line.listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (fd)
        line.sessions.push_back({.connection = std::move(fd)});
    else
        pause_for(frame_time); // out of descriptors: the client stays queued, and we must not spin
}

// RTP is not watched: it is collected every 10 ms, when it is needed.
void watch_lines(const std::vector<media_line>& lines, std::vector<pollfd>& watched) {
    for (const media_line& line : lines) {
        for (const media_session& session : line.sessions)
            watched.push_back({session.connection.get(), POLLIN, 0});
        watched.push_back({line.listener.get(), POLLIN, 0});
    }
}

// The results are in the order of watch_lines.
void serve_lines(std::vector<media_line>& lines, const pollfd* result) {
    for (media_line& line : lines) {
        for (auto session = line.sessions.begin(); session != line.sessions.end();) {
            const bool over = (result++)->revents && !session_serve(*session);
            session = over ? line.sessions.erase(session) : std::next(session);
        }
        if ((result++)->revents)
            accept_session(line);
    }
}

// Until a signal asks it to stop.
bool run(std::vector<media_line>& lines, int stop_signals) {
    for (time_point next_frame;;) {
        const bool active = std::ranges::any_of(lines, line_is_active);
        std::vector<pollfd> watched = {{stop_signals, POLLIN, 0}};
        watch_lines(lines, watched);
        const int timeout = active ? poll_timeout(time_until(next_frame)) : -1;
        if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR)
            return fail("wait for requests");
        if (watched.front().revents)
            return true;

        const time_point now = monotonic_now();
        if (!active || now - next_frame > max_lag)
            next_frame = now + frame_time;
        for (; next_frame <= now; next_frame += frame_time)
            std::ranges::for_each(lines, line_advance);
        serve_lines(lines, &watched[1]);
    }
}

bool serve() {
    std::signal(SIGPIPE, SIG_IGN);
    const unique_fd stop_signals = watch_stop_signals();
    if (!stop_signals)
        return fail("watch for signals");
    std::vector<media_line> lines;
    lines.reserve(line_count);
    for (int number = 0; number < line_count; ++number)
        lines.push_back({ata_path(strfmt("/tmp/mg%d", number)), telephone(number)});

    bool ok = std::ranges::all_of(lines, start_listening);
    if (ok) {
        std::fprintf(stderr, "atamedia: serving %s to %s\n", lines.front().path.c_str(),
                     lines.back().path.c_str());
        ok = run(lines, stop_signals.get());
    }
    for (const media_line& line : lines) {
        if (line.listener)
            ::unlink(line.path.c_str());
    }
    return ok;
}

} // namespace

} // namespace sim

int main(int argc, char**) {
    if (argc > 1) {
        std::fputs("atamedia: takes no arguments; its paths lie below $ATA_ROOT\n", stderr);
        return EXIT_FAILURE;
    }
    return sim::serve() ? EXIT_SUCCESS : EXIT_FAILURE;
}
