// Fills the phone with its groups, lines, accounts and numbers, once, at start-up.
#pragma once

#include "model/phone.h"

namespace sipua {

// One group with one account, and a line for each pair of sockets that exists. Without any line
// the process ends.
bool phone_set_config(phone& ph, const app_config& config);

// Any number of groups, from the environment or the configuration store.
bool phone_set_config_from_syscfg(phone& ph);

} // namespace sipua
