// The read-outs of the device's addresses. In this edition a port waits in a state of its own
// until they end, and the function key starts them and switches between the two addresses.
#pragma once

#include "core/fxs_channel.h"

namespace atactl {

// After a keypad command has started one.
void await_read_out(fxs_channel& channel);

int get_network_ip_addr(fxs_channel& channel);

// The same, provided that somebody is listening.
int channel_get_nw_ip_addr(fxs_channel& channel);
int get_network_ip_addr_in_pstn_idle_state(fxs_channel& channel);

} // namespace atactl
