// The steps that the handlers of several states and modes have in common.
#pragma once

#include "model/phone.h"
#include "signalling/operations.h"

namespace sipua {

// How long busy tone is played before the line goes idle by itself.
constexpr milliseconds call_end_timeout = 30s;

// How long after dialling a transfer target hanging up makes the transfer a blind one.
constexpr milliseconds blind_transfer_window = 2s;

// How long after a call has come back a tone tells the user so.
constexpr milliseconds indication_tone_delay = 500ms;

// Makes the last input the number to call, without the "#" that ended it.
void take_dial_string(line& ln);

// Calls that number.
invite_result call_dialled_number(line& ln);

// The same, or tells the user why not.
bool place_call(line& ln);

// Hangs up and lifts the handset again, once the present event has been handled.
void restart_dialling(line& ln);

// Holds the current call and puts it last, or first, among the pending ones.
bool hold_current_call(line& ln);
bool hold_current_call_for_transfer(line& ln);

// Makes the call current, and answers it if it was waiting or else resumes it; it keeps the role
// that it had among the pending calls. A call that cannot be resumed goes back to the front of the
// pending ones, or is ended if it never can be. False for a null call too.
bool take_back(line& ln, std::unique_ptr<call> taken);

// The pending call whose peer has just hung up, taken off the list.
std::unique_ptr<call> take_ended_call(line& ln);

// The first pending call that has been answered: a caller who only waits cannot be transferred.
call* first_held_call(const line& ln);

// The Replaces value that names the dialog, escaped for the Refer-To URI (RFC 3891).
std::string escaped_replaces(const osip_dialog_t& dialog);

// Refers the peer of the first held call to the number dialled, and leaves that call to a
// transfer session. When the REFER cannot be sent, the call goes back to the front of the pending
// ones.
bool transfer_blindly(line& ln);

// The same, asking that peer to take the place of the current call, which goes to the session too.
bool transfer_attended(line& ln, std::string_view target);

} // namespace sipua
