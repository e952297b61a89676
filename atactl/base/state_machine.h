// The state engine of channels, LEDs and the screen. A state is a display name and a table of
// event names with their handlers. A handler runs inside the delivery, and enters the next state
// itself.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_loop.h"
#include "platform/text.h"

namespace atactl {

struct cid_info;

// What travels with an event: a key, the rest of a link line, or a caller.
struct event_argument {
    std::string_view text{};
    const cid_info* caller = nullptr;

    char key() const { return text.empty() ? '\0' : text.front(); }
};

// A handler returns 0 when it acted. One that has no use for the argument does not take it.
template <typename Object>
struct ata_event_entry {
    using plain_handler = int (*)(Object&);
    using argument_handler = int (*)(Object&, const event_argument&);

    ata_event_entry(const char* event, plain_handler handler) : event(event), plain(handler) {}
    ata_event_entry(const char* event, argument_handler handler)
        : event(event), with_argument(handler) {}

    // The handler of the other row under this name.
    ata_event_entry(const char* event, const ata_event_entry& other)
        : event(event), plain(other.plain), with_argument(other.with_argument) {}

    const char* event;
    plain_handler plain = nullptr;
    argument_handler with_argument = nullptr;
};

template <typename Object>
using ata_event_table = std::vector<ata_event_entry<Object>>;

// Shared by every object that enters it. Editions and the brand change the rows at start-up.
template <typename Object>
struct ata_state {
    const char* name;
    ata_event_table<Object> rows;
};

constexpr milliseconds no_timeout = 0ms;
constexpr const char* timed_out = "OnTimedOut";
constexpr size_t longest_input = 127;

enum class input_is { cleared, kept };

template <typename Object>
int ata_state_timeout(Object& object);

// The base of every object that runs states. Until it enters one, it ignores all events.
template <typename Object>
struct ata_state_machine {
    ata_state_machine()
        : state_timer(create_timer(no_timeout,
                                   [this] { ata_state_timeout(static_cast<Object&>(*this)); })) {}
    ata_state_machine(const ata_state_machine&) = delete;
    ata_state_machine& operator=(const ata_state_machine&) = delete;

    timer_handle state_timer;
    const char* state_name = "";
    const ata_state<Object>* state = nullptr;
    const char* timeout_event = timed_out;
    std::string input; // what the state's handlers have collected
};

// Enters the state, under the display name given. The timeout of the state before, even of the
// same one, can no longer fire.
template <typename Object>
void _ata_load_state(Object& object, const char* name, const ata_state<Object>& state,
                     milliseconds timeout = no_timeout, input_is input = input_is::cleared,
                     const char* timeout_event = timed_out) {
    stop_timer(object.state_timer);
    object.state_name = name;
    object.state = &state;
    object.timeout_event = timeout_event;
    if (timeout > no_timeout)
        start_timer(object.state_timer, timeout);
    if (input == input_is::cleared)
        object.input.clear();
}

// Enters the state under its own display name.
template <typename Object>
void _ata_load_state(Object& object, const ata_state<Object>& state,
                     milliseconds timeout = no_timeout, input_is input = input_is::cleared,
                     const char* timeout_event = timed_out) {
    _ata_load_state(object, state.name, state, timeout, input, timeout_event);
}

// The first row for the event, whose name is compared without regard to case.
template <typename Table>
auto find_row(Table& table, std::string_view event) {
    return std::ranges::find_if(table, [&](const auto& row) { return iequals(row.event, event); });
}

// The handler's result, or -1 when the state has no row for the event.
template <typename Object>
int ata_emit_event(Object& object, std::string_view event, const event_argument& argument = {}) {
    if (!object.state)
        return -1;
    const auto row = find_row(object.state->rows, event);
    if (row == object.state->rows.end())
        return -1;
    return row->plain ? row->plain(object) : row->with_argument(object, argument);
}

template <typename Object>
int ata_state_timeout(Object& object) {
    return ata_emit_event(object, object.timeout_event);
}

// Keys beyond the longest input are dropped.
inline void append_key(std::string& input, char key) {
    if (input.size() < longest_input)
        input += key;
}

template <typename Object>
void reset_state_entry(ata_state<Object>& state) {
    state.rows.clear();
}

// Replaces all rows of the state.
template <typename Object>
void reload_state(ata_state<Object>& state, const ata_event_table<Object>& source) {
    state.rows = source;
}

// Merges the patch into the rows: a row for a known event takes the patch's handler, and keeps
// its place and its own spelling of the name; any other row is added.
template <typename Object>
void replace_rows(ata_event_table<Object>& rows, const ata_event_table<Object>& patch) {
    for (const auto& row : patch) {
        if (const auto known = find_row(rows, row.event); known != rows.end())
            *known = {known->event, row};
        else
            rows.push_back(row);
    }
}

template <typename Object>
void replace_state(ata_state<Object>& state, const ata_event_table<Object>& patch) {
    replace_rows(state.rows, patch);
}

} // namespace atactl
