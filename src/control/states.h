// The parts of the line's state tables that are shared between their files: each state's default
// rows, and the handlers that the rows of another state or of a mode name too.
#pragma once

#include "model/line.h"

namespace sipua {

using line_ops = state_ops<line>;

// For a row that only changes the state.
inline int nothing_to_do(line&) {
    return 0;
}

// states_idle.cpp
extern const line_ops idle_state_op_array;
extern const line_ops idle_error_state_op_array;
extern const line_ops dial_state_op_array;
extern const line_ops dial_error_state_op_array;
extern const line_ops logout_state_op_array;
extern const line_ops hw_fail_state_op_array;
int on_idle_lne_call_in(line& ln);
int on_idle_lne_disconnect(line& ln);
int on_idle_error_lue_hook_on(line& ln);
int on_idle_error_lne_connect(line& ln);
int on_idle_error_lne_auth(line& ln);
int on_idle_error_lne_reauth(line& ln);
int on_idle_error_lne_errid(line& ln);
int on_dial_lue_hook_off(line& ln);
int on_dial_lue_input(line& ln);
int on_dial_lne_disconnect(line& ln);
int on_dial_lne_retrieve(line& ln);

// states_outgoing.cpp
extern const line_ops dialing_state_op_array;
extern const line_ops remote_ringing_state_op_array;
extern const line_ops remote_in_prog_state_op_array;
extern const line_ops remote_busy_state_op_array;
extern const line_ops held_on_dialing_state_op_array;
extern const line_ops& held_on_remote_ringing_state_op_array;
int on_dialing_lne_remote_busy(line& ln);
int on_dialing_lne_remote_ringing(line& ln);
int on_remote_in_prog_lne_remote_ringing(line& ln); // in no table: early media goes on after a 180
int on_remote_ringing_lne_remote_busy(line& ln);
int on_remote_ringing_lne_remote_answer(line& ln);

// states_ringing.cpp
extern const line_ops ringing_state_op_array;
extern const line_ops retrieving_state_op_array;

// states_connected.cpp
extern const line_ops connected_state_op_array;
extern const line_ops connected_without_extras; // hides the rows that modes 2 to 5 all lack
extern const line_ops call_end_state_op_array;
int on_connected_lue_input(line& ln);
int on_connected_lne_call_end(line& ln);
int on_connected_lne_held(line& ln);
int on_call_end_lue_hook_off(line& ln);

// states_hold.cpp
extern const line_ops holding_state_op_array;
extern const line_ops held_state_op_array;
extern const line_ops local_conf_state_op_array;
int on_connected_lue_hold(line& ln);
int on_connected_lue_hook_flash(line& ln);
int on_connected_lue_local_conf(line& ln);
int on_dial_lue_hold(line& ln);
int on_held_lue_hook_off(line& ln);
int on_held_lne_call_end(line& ln);

// states_transfer.cpp
extern const line_ops ct_dial_state_op_array;
extern const line_ops ct_waiting_state_op_array;
extern const line_ops local_ringing_state_op_array;
int on_connected_lue_transfer(line& ln);
int on_dial_lue_transfer(line& ln);
int on_dialing_lue_transfer(line& ln);
int on_ct_waiting_lue_hook_off(line& ln);
int on_ct_waiting_lne_ct_wt_timeout(line& ln);

// mode1.cpp to mode5.cpp: what each mode does otherwise than the default.
extern const state_entries<line> mode1_line_state_entry;
extern const state_entries<line> mode2_line_state_entry;
extern const state_entries<line> mode3_line_state_entry;
extern const state_entries<line> mode4_line_state_entry;
extern const state_entries<line> mode5_line_state_entry;
int on_mode2_connected_lue_transfer(line& ln);
int mode4_on_connected_lne_held(line& ln); // no row names it

// transfer_session.cpp
extern const state_handle<ct_session> ct_session_states;

} // namespace sipua
