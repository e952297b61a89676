// The engine under the state tables of lines and of transfer sessions.
// A handler must not raise an event on its own object: it arms a zero-delay timer for that.
#pragma once

#include <initializer_list>

namespace sipua {

// What a handler returns: 0 takes the row's transition, anything else keeps the state.
constexpr int stay = -1;

template <typename Object>
struct state_op {
    typename Object::event_type event;
    int (*handler)(Object&);
    typename Object::state_type next{};
};

template <typename Object>
using state_ops = std::initializer_list<state_op<Object>>;

// Several entries may carry the same state; the first row for an event counts.
template <typename Object>
struct state_entry {
    typename Object::state_type state;
    const state_ops<Object>& ops;
};

template <typename Object>
using state_entries = std::initializer_list<state_entry<Object>>;

template <typename Object>
struct state_handle {
    const state_entries<Object>& entries;
    void (*notify)(Object&) = nullptr;  // runs after every transition
    const state_handle* base = nullptr; // has the rows that `entries` does not replace
};

// The handler of a row that only hides the base table's row.
template <typename Object>
int ignored(Object&) {
    return stay;
}

template <typename Object>
const state_op<Object>* state_find_op(const state_handle<Object>& handle,
                                      typename Object::state_type state,
                                      typename Object::event_type event) {
    for (const state_entry<Object>& entry : handle.entries) {
        if (entry.state != state)
            continue;
        for (const state_op<Object>& op : entry.ops) {
            if (op.event == event)
                return &op;
        }
    }
    return handle.base ? state_find_op(*handle.base, state, event) : nullptr;
}

// Whether a transition was taken.
template <typename Object>
bool state_proc_event(const state_handle<Object>& handle, typename Object::event_type event,
                      Object& object) {
    const state_op<Object>* op = state_find_op(handle, object.state, event);
    if (!op || op->handler(object) != 0)
        return false;
    object.state = op->next;
    if (handle.notify)
        handle.notify(object);
    return true;
}

} // namespace sipua
