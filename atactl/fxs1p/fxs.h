// The FXS+PSTN edition: two telephone ports, each with a relay that connects its telephone either
// to its DSP or straight to the device's one PSTN line. It has a function key and a headset too.
#pragma once

#include "core/fxs_channel.h"

namespace atactl {

fxs_channel* fxs1p_fxs_create(int id);

} // namespace atactl
