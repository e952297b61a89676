// What each step of a call says to the channel controller. The three dialects are decided here, so
// that the state handlers need not know them.
#pragma once

#include "model/link.h"

namespace sipua {

// The reduced dialect has no words for taking a call back or for transferring it.
inline bool link_knows_hold() {
    return gi_old_ui != ui_dialect::reduced;
}

// The number that the user dialled for the call, else its peer's: the number dialled last may
// belong to another call.
std::string number_of(const call& c);

// Service
void report_registered(line& ln);
void report_registered_off_hook(line& ln);
void report_unregistered(line& ln);
void report_unregistered_off_hook(line& ln);
void report_no_service(line& ln);
void report_login_problem(line& ln, const char* word);

// The handset is down, or is taken to be. A record, where there is one, is the current call's.
void report_idle(line& ln);
void report_dial_abandoned(line& ln);
void report_idle_with_record(line& ln);
void report_attempt_abandoned(line& ln);
void report_record(line& ln);

// Placing a call
void report_dial_tone(line& ln);
void report_connecting(line& ln);
void mode2_report_connecting(line& ln);
void report_call_placed(line& ln);
void report_call_not_placed(line& ln, bool for_lack_of_account);
void report_ring_back(line& ln);
void report_remote_answer(line& ln);

// How far the attempt had come decides the order and the form of these texts.
void report_busy(line& ln, line_state reached);
void report_timeout(line& ln, line_state reached);

// Being called
void report_incoming_call(line& ln);
void report_incoming_call_off_hook(line& ln);
void report_answered(line& ln);
void report_missed(line& ln);
void report_ringing_given_up(line& ln);

// During a call
void report_call_state(line& ln);
void report_call_ended(line& ln, const call_record& record);
void report_call_broken(line& ln);
void report_held_by_peer(line& ln);
void report_resumed_by_peer(line& ln);

// Hold
void report_holding(line& ln, const call& held);
void report_second_dial_tone(line& ln, const char* reason);
void report_dial_tone_while_holding(line& ln);
void report_taken_back(line& ln);
void report_returned_while_dialling(line& ln);
void report_returned_while_holding(line& ln);
void report_returned_while_idle(line& ln);
void report_reconnected(line& ln);

// Transfer and conference
void report_transfer_target(line& ln);
void report_transfer_started(line& ln);
void report_transfer_failed(line& ln);
void report_given_back(line& ln);
void report_ring_back_ended(line& ln);
void report_referring(line& ln);
void report_conference(line& ln, const call& partner);
void report_conference_left(line& ln);

// Mode 5, which has CCP messages of its own
void mode5_report_connecting(line& ln);
void mode5_report_transfer_target(line& ln);
void mode5_report_holding(line& ln);
void mode5_report_second_dial_tone(line& ln);
void mode5_report_hold_refused(line& ln);
void mode5_report_call_ended(line& ln, const call_record& record);
void mode5_report_attempt_abandoned(line& ln);

} // namespace sipua
