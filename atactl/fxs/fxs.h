// The FXS-only edition: up to eight telephone ports, which ring by the DSP's own cadence, with a
// message LED each and a screen for port 0.
#pragma once

#include "core/fxs_channel.h"

namespace atactl {

fxs_channel* fxs_fxs_create(int id);

} // namespace atactl
