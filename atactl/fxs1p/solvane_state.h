// The brand's overlay on the states of this edition: a beep before the dial tone, no way from a
// VoIP call to the PSTN line, and no star codes in a PSTN call that was answered.
#pragma once

namespace atactl {

// Applies it where VENID is absent or names the brand or its maker, or ATA_OP_MODE is 1.
// To be called once, after the edition's own rows have been merged.
void fxs_reload_state();

} // namespace atactl
