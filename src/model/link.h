// What a line says to the channel controller (docs/link-protocol.md): the queue, and the messages
// that both signalling and the state tables send. Text from the network must come here free of
// control characters, or a caller could add lines of their own to a message.
#pragma once

#include <initializer_list>

#include "model/group.h"

namespace sipua {

// Queues one message, in whatever dialect.
void line_ui_cmd(line& ln, std::string_view text);
void group_ui_cmd(const group& grp, std::string_view text);

// Queues the messages if the link speaks that dialect.
void say(line& ln, ui_dialect dialect, std::initializer_list<std::string> texts);

// In the CCP dialect, replaces what the next state message will say.
void set_state_text(line& ln, std::string_view text);

// In the CCP dialect, sends the line's state and its state text.
void line_send_state(line& ln);

struct call_record {
    bool outgoing = false;
    std::string number;
    std::string name;
    int64_t start = 0; // both are 0 for a call that was never answered
    int64_t duration = 0;
};

call_record record_of(const call& c);

// Of the current call, or of the attempt that has left none.
call_record record_of(const line& ln);

// The record as the lines of a CCP message.
std::string record_fields(const call_record& record);

// The record as a CCP message.
std::string build_cdr(const call_record& record);

// The record in the standard dialect, with a "#d" before the number when one is given.
std::string build_cdr_1(const call_record& record, std::optional<int> line_id);

// Sends the record in the line's dialect; the reduced one has none.
void send_call_record(line& ln, const call_record& record, std::optional<int> line_id);

// Tells every line of the group that a registration has begun or ended.
void report_registration(const group& grp, std::string_view standard_text);

// With several accounts or numbers, says something of the one that the current call uses.
void report_used_alias_state(line& ln, std::string_view word, std::string_view text);

void line_show_pending_call(line& ln);

} // namespace sipua
