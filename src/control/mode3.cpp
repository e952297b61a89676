// Mode 3: with a call on hold, the transfer command joins it to the current one at once.
#include "control/line_timers.h"
#include "control/states.h"
#include "control/steps.h"

namespace sipua {
namespace {

int on_mode3_connected_lue_transfer(line& ln) {
    if (first_held_call(ln))
        return on_mode2_connected_lue_transfer(ln);
    // A target must be dialled first, which leads to another state than this row's.
    defer(ln, line_transfer_ex_timer);
    return stay;
}

// clang-format off
const line_ops mode3_connected_state_op_array = {
    {LUE_TRANSFER,      on_mode3_connected_lue_transfer, LS_IDLE},
    {LUE_TRANSFER_EX,   on_connected_lue_transfer,       LS_CT_DIAL},
    {LNE_LOCAL_TIMEOUT, ignored},
};
// clang-format on

} // namespace

const state_entries<line> mode3_line_state_entry = {
    {LS_CONNECTED, mode3_connected_state_op_array},
    {LS_CONNECTED, connected_without_extras},
};

} // namespace sipua
