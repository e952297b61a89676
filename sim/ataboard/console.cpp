/*
 * Reads commands from standard input and plays them on the board. console_read only collects text;
 * console_advance works through it, and takes a new line only when the queue of steps is empty. A
 * step acts and then holds the console until its timer runs out or its reacted test is true. Some
 * commands change the board at once and queue just the pause that follows.
 */
#include "sim/ataboard/console.h"

#include <cstdio>
#include <cstdlib>

#include "platform/text.h"

namespace sim {
namespace {

using words = std::vector<std::string_view>;

constexpr milliseconds key_time = 200ms;
constexpr milliseconds flash_time = 500ms;
constexpr milliseconds settling_time = 300ms;
constexpr milliseconds patience = 2s;
constexpr size_t longest_caller = 20;

constexpr const char* telephone_help =
    "Commands, with the telephones counted from 1:\n"
    "  1 lift, 1 hang, 1 flash    lift the handset, put it down, flash the hook\n"
    "  1 dial 102#                press keys\n"
    "  wait 2, help, quit\n";

constexpr const char* pstn_help =
    "  pstn ring 5551234          a call on the PSTN line, with FSK caller ID after the first "
    "ring;\n"
    "                             add dtmf, early or both for the other kinds\n"
    "  pstn hang                  the caller gives up\n"
    "  pstn unplug, pstn plug     the line's cable\n"
    "  key short, long, longer    the function key\n"
    "  headset in, headset out\n";

void print_help(const console& user) {
    std::printf("%s%s", telephone_help, user.hardware.pstn ? pstn_help : "");
    std::fflush(stdout);
}

bool are_keys(std::string_view text) {
    return text.find_first_not_of(keys) == std::string_view::npos;
}

void add_hook_step(console& user, telephone& phone, bool off_hook, milliseconds duration,
                   std::function<bool()> reacted = {}) {
    user.steps.push_back(
        {duration, [&user, &phone, off_hook] { board_set_hook(user.hardware, phone, off_hook); },
         std::move(reacted)});
}

// A person listens before dialling.
void lift(console& user, telephone& phone, milliseconds longest_wait) {
    // remarks() is read when the step is queued, not when the handset rises. The wait ends once it
    // differs from that value, or after longest_wait.
    add_hook_step(user, phone, true, longest_wait,
                  [&phone, before = phone.remarks()] { return phone.remarks() != before; });
    user.steps.push_back({100ms});
}

// It lasts until the port has let go, so that lifting the handset next is never a flash.
void hang(console& user, telephone& phone) {
    add_hook_step(user, phone, false, settling_time);
    user.steps.push_back(
        {patience, {}, [&phone] { return !phone.detects_keys() && !phone.on_pstn_line(); }});
    user.steps.push_back({100ms});
}

bool telephone_command(console& user, const words& line) {
    const int number = to_int(line[0]);
    // Turning the number back into text rejects "01" and "1x", which to_int reads as 1.
    if (std::to_string(number) != line[0] || number < 1 ||
        static_cast<size_t>(number) > user.hardware.telephones.size())
        return false;
    telephone& phone = user.hardware.telephones[number - 1];
    const bool dials = line.size() == 3 && line[1] == "dial" && are_keys(line[2]);
    const std::string_view verb = line.size() == 2 ? line[1] : "";
    if (!dials && verb != "lift" && verb != "hang" && verb != "flash")
        return false;

    // Lifting a handset that is up, or hanging, flashing or dialling with one that is down, only
    // gets a remark. The verb is empty for dial, so dial falls among those that need the handset
    // up.
    if (phone.off_hook() == (verb == "lift")) {
        say(std::to_string(number), phone.off_hook() ? "the handset is up" : "the handset is down");
    } else if (verb == "lift") {
        lift(user, phone, patience);
    } else if (verb == "hang") {
        hang(user, phone);
    } else if (verb == "flash") {
        add_hook_step(user, phone, false, flash_time);
        lift(user, phone, flash_time);
    } else {
        // The key is copied into the step, because the steps run after this loop is over.
        for (const char key : line[2])
            user.steps.push_back(
                {key_time, [&, key] { board_press_key(user.hardware, phone, key); }});
    }
    return true;
}

bool ring_command(exchange& pstn, const words& line) {
    if (line.size() < 3 || line[2].size() > longest_caller || !are_keys(line[2]))
        return false;
    pstn_call call{{std::string(line[2]), ""}};
    // One unknown option rejects the command before any call is made. Both options may be given
    // together.
    for (const std::string_view option : std::span(line).subspan(3)) {
        if (option != "dtmf" && option != "early")
            return false;
        (option == "dtmf" ? call.dtmf : call.early) = true;
    }
    // A dead or busy line still counts as a command understood, so no help is printed.
    if (!pstn.call(call))
        say("pstn", "the caller cannot get through");
    return true;
}

bool pstn_command(console& user, exchange& pstn, const words& line) {
    // This step only holds back the next command; the line itself changes at once, below.
    user.steps.push_back({settling_time});
    if (line[1] == "ring")
        return ring_command(pstn, line);
    if (line == words{"pstn", "hang"})
        pstn.give_up();
    else if (line == words{"pstn", "plug"} || line == words{"pstn", "unplug"})
        pstn.plug(line[1] == "plug");
    else
        return false;
    return true;
}

bool panel_command(console& user, const words& line) {
    board& hardware = user.hardware;
    if (line == words{"headset", "in"} || line == words{"headset", "out"}) {
        hardware.headset_plugged = line[1] == "in";
        user.steps.push_back({700ms}); // it is looked for twice a second
        return true;
    }
    // A press is measured in readings, 50 ms apart, so that a busy PC does not change its kind.
    const int readings = line == words{"key", "short"}    ? 2
                         : line == words{"key", "long"}   ? 14
                         : line == words{"key", "longer"} ? 40
                                                          : 0;
    if (readings == 0)
        return false;
    // Each reading of the FUNC_KEY pin takes one off. The step that follows ends when none are
    // left, or after 10 s if the pin is not read often enough.
    hardware.key_readings = readings;
    user.steps.push_back({10s, {}, [&hardware] { return hardware.key_readings == 0; }});
    user.steps.push_back({settling_time});
    return true;
}

bool wait_command(console& user, const std::string& text) {
    constexpr double longest = 86400;
    char* end = nullptr;
    const double time = std::strtod(text.c_str(), &end);
    // The whole word must be a number, and the negated test also turns away NaN, which fails both
    // comparisons. The longest wait is 86,400,000 ms, which fits in an int.
    if (*end != '\0' || !(time >= 0 && time <= longest))
        return false;
    user.steps.push_back({milliseconds(static_cast<int>(time * 1000))});
    return true;
}

// The commands of a single word are matched before the check of the length, so all that come after
// it may read line[1].
bool run_command(console& user, const words& line) {
    if (line == words{"help"})
        print_help(user);
    else if (line == words{"quit"})
        user.finished = true;
    else if (line.size() < 2)
        return false;
    else if (line[0] == "wait")
        return line.size() == 2 && wait_command(user, std::string(line[1]));
    else if (user.hardware.pstn && line[0] == "pstn")
        return pstn_command(user, *user.hardware.pstn, line);
    else
        return telephone_command(user, line) || (user.hardware.pstn && panel_command(user, line));
    return true;
}

void run_next_line(console& user) {
    const std::string text = blank_controls(before(user.typed, '\n'));
    // Blanking keeps the length, so size + 1 removes the line and its line break. The words are
    // views into this local text, so a queued step must copy what it needs from them.
    user.typed.erase(0, text.size() + 1);
    words line = split(text, ' ');
    std::erase(line, "");
    if (line.empty() || run_command(user, line))
        return;
    std::printf("Not understood: %s\n", text.c_str());
    print_help(user);
}

void run_next_step(console& user) {
    // The step leaves the queue before it acts. Its test and timer are set after the action, so
    // the hold is counted from then.
    console_step step = std::move(user.steps.front());
    user.steps.pop_front();
    if (step.act)
        step.act();
    user.reacted = std::move(step.reacted);
    start_timer(user.step_timer, step.duration);
}

} // namespace

void console_read(console& user) {
    char block[4096];
    const ssize_t size =
        retry_interrupted([&] { return ::read(STDIN_FILENO, block, sizeof block); });
    // The end of input and a failed read both go on to the closing commands. Their leading line
    // break completes a last line that was typed without one.
    if (size > 0) {
        user.typed.append(block, size);
        return;
    }
    // What the last command sets off is still heard.
    user.typed += "\nwait 0.5\nquit\n";
    user.input_ended = true;
}

void console_advance(console& user) {
    while (!user.finished) {
        // While the timer is armed, the last step still holds the console unless its reaction has
        // come. That ends the hold early, which is why the timer is stopped next.
        if (user.step_timer->armed && !(user.reacted && user.reacted()))
            return;
        stop_timer(user.step_timer);
        if (!user.steps.empty())
            run_next_step(user);
        else if (contains(user.typed, "\n"))
            run_next_line(user);
        else
            return;
    }
}

} // namespace sim
