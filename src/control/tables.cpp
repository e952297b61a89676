#include "control/tables.h"

#include "control/line_timers.h"
#include "control/states.h"
#include "model/link.h"

namespace sipua {
namespace {

void after_transition(line& ln) {
    cancel_stale_timers(ln);
    // A transfer that the user has walked away from, or whose call is no longer on hold, must not
    // take the next call with it.
    if (ln.state == LS_IDLE || ln.state == LS_LOCAL_CONF || ln.pending.empty()) {
        ln.transfer = call_purpose::ordinary;
        ln.transfer_target.clear();
    }
    if (ln.state == LS_IDLE)
        ln.held_by_flash = false;
    line_send_state(ln);
}

// clang-format off
const state_entries<line> default_line_state_entry = {
    {LS_IDLE,                   idle_state_op_array},
    {LS_IDLE_ERROR,             idle_error_state_op_array},
    {LS_DIAL,                   dial_state_op_array},
    {LS_DIAL_ERROR,             dial_error_state_op_array},
    {LS_DIALING,                dialing_state_op_array},
    {LS_REMOTE_BUSY,            remote_busy_state_op_array},
    {LS_REMOTE_RINGING,         remote_ringing_state_op_array},
    {LS_REMOTE_IN_PROG,         remote_in_prog_state_op_array},
    {LS_CONNECTED,              connected_state_op_array},
    {LS_CALL_END,               call_end_state_op_array},
    {LS_RINGING,                ringing_state_op_array},
    {LS_RETRIEVING,             retrieving_state_op_array},
    {LS_HOLDING,                holding_state_op_array},
    {LS_HELD,                   held_state_op_array},
    {LS_HELD_ON_DIALING,        held_on_dialing_state_op_array},
    {LS_HELD_ON_REMOTE_RINGING, held_on_remote_ringing_state_op_array},
    {LS_CT_DIAL,                ct_dial_state_op_array},
    {LS_CT_WAITING,             ct_waiting_state_op_array},
    {LS_CT_FAILED,              local_ringing_state_op_array},
    {LS_LOCAL_CONF,             local_conf_state_op_array},
    {LS_LOGOUT,                 logout_state_op_array},
    {LS_HW_FAIL,                hw_fail_state_op_array},
};
// clang-format on

const state_handle<line> default_line_state_handle{default_line_state_entry, after_transition};

// clang-format off
const state_handle<line> mode1_line_state_handle{mode1_line_state_entry, after_transition,
                                                 &default_line_state_handle};
const state_handle<line> mode2_line_state_handle{mode2_line_state_entry, after_transition,
                                                 &default_line_state_handle};
const state_handle<line> mode3_line_state_handle{mode3_line_state_entry, after_transition,
                                                 &default_line_state_handle};
const state_handle<line> mode4_line_state_handle{mode4_line_state_entry, after_transition,
                                                 &default_line_state_handle};
const state_handle<line> mode5_line_state_handle{mode5_line_state_entry, after_transition,
                                                 &default_line_state_handle};

const state_handle<line>* const mode_handles[] = {
    &mode1_line_state_handle, &mode2_line_state_handle, &mode3_line_state_handle,
    &mode4_line_state_handle, &mode5_line_state_handle,
};
// clang-format on

} // namespace

void select_state_tables(int mode) {
    const bool has_own = mode >= 1 && mode <= std::ssize(mode_handles);
    line_state_handle = has_own ? mode_handles[mode - 1] : &default_line_state_handle;
    ct_session_state_handle = &ct_session_states;
}

} // namespace sipua
