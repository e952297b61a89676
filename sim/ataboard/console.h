// The board's console. Commands are carried out one after another at the pace of a person, so a
// script that is piped in behaves as the same lines do when they are typed.
#pragma once

#include "sim/ataboard/board.h"

namespace sim {

// Does something, and then holds the console for that long or until the adapter has reacted.
struct console_step {
    milliseconds duration{};
    std::function<void()> act{};
    std::function<bool()> reacted{};
};

struct console {
    explicit console(board& hardware) : hardware(hardware) {}

    board& hardware;
    std::string typed;
    bool input_ended = false;
    bool finished = false;

    std::deque<console_step> steps;
    std::function<bool()> reacted;
    timer_handle step_timer = create_timer(0ms, [] {});
};

// Standard input is readable.
void console_read(console& user);

// Goes on as far as it can without waiting.
void console_advance(console& user);

} // namespace sim
