// The keypad commands that write settings: network addresses, call forwarding and the resets.
// The confirmation tone says that the change has been saved.
#pragma once

#include "core/fxs_channel.h"

namespace atactl {

// These enter a state that collects an address or a number up to '#'.
int set_nw_ip_addr(fxs_channel& channel);
int set_pc_ip_addr(fxs_channel& channel);
int fxs1p_set_uncnd_fw(fxs_channel& channel);

// A netmask and a gateway: the FXS-only edition names the entry on the screen and stops the tone,
// the FXS+PSTN edition brings the telephone back from the PSTN line and leaves the tone alone.
int fxs_set_nw_netmask(fxs_channel& channel);
int fxs_set_gw(fxs_channel& channel);
int fxs1p_set_nw_netmask(fxs_channel& channel);
int set_gw(fxs_channel& channel);

int set_nw_dhcp_mode(fxs_channel& channel);
int reset_netcfg(fxs_channel& channel);
int reset_syscfg(fxs_channel& channel);

// A relay that has just moved can make the DSP hear a key, so the input starts afresh.
int start_collecting(fxs_channel& channel);

// Collects a key of an address, with '*' for the dot.
int cmd_args_setting(fxs_channel& channel, const event_argument& pressed);
int ip_setting_hook_down(fxs_channel& channel);

void play_confirmation(fxs_channel& channel);

enum class forward_type { unconditional = 1, busy = 2 };

// An empty number switches forwarding off. The user agent reads the result at its next start.
bool set_forward_type_and_num(const fxs_channel& channel, const std::string& number,
                              forward_type type);

} // namespace atactl
