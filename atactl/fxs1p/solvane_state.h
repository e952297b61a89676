// The brand's overlay on the states of this edition: a beep before the dial tone, no way from a
// VoIP call to the PSTN line, and no star codes in a PSTN call that was answered.
#pragma once

#include "core/fxs_channel.h"

namespace atactl {

// Applies it where VENID is absent or names the brand or its maker, or ATA_OP_MODE is 1.
// To be called once, after the edition's own rows have been merged.
void fxs_reload_state();

// The brand's handlers: the beep before the dial tone, and the keys dialled on the PSTN line.
int qx_handle_dl_tone(fxs_channel& channel);
int qx_pstn_key_press(fxs_channel& channel, const event_argument& pressed);

} // namespace atactl
