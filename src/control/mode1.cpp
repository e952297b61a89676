// Mode 1: a transfer is blind, and starts as soon as its target has been dialled.
#include "control/states.h"

namespace sipua {
namespace {

int on_mode1_ct_dial_lue_input(line& ln) {
    ln.dial = ln.last_input;
    return on_ct_waiting_lue_hook_off(ln);
}

const line_ops mode1_ct_dial_state_op_array = {
    {LUE_INPUT, on_mode1_ct_dial_lue_input, LS_IDLE},
};

} // namespace

const state_entries<line> mode1_line_state_entry = {
    {LS_CT_DIAL, mode1_ct_dial_state_op_array},
};

} // namespace sipua
