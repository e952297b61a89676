// Beeps that tell a busy telephone about another call. They repeat until the indication is
// destroyed, and never cut into a tone that is playing.
#pragma once

#include <memory>

#include "hw/dsp.h"

namespace atactl {

// What the beeps are about.
enum class indication_of { pstn_call, voip_call, waiting_call };

struct indicate {
    indicate(audio_line& line, indication_of kind) : line(line), kind(kind) {}

    audio_line& line;
    const indication_of kind;
    timer_handle timer;
    size_t phase = 0;
    void (*tick)(indicate&) = nullptr; // the step that each expiry of the timer runs
};

// The PSTN line rings during a VoIP call: two beeps.
std::unique_ptr<indicate> create_pstn_indicate(audio_line& line);

// A VoIP call arrives during a PSTN call. This can be heard only where the PSTN call passes through
// the DSP, which it does not with a relay.
std::unique_ptr<indicate> create_voip_indicate(audio_line& line, bool through_dsp);

// A second VoIP call is waiting: one beep.
std::unique_ptr<indicate> create_sas_indicate(audio_line& line);

// Does nothing where there is none.
void destroy_indicate(std::unique_ptr<indicate>& indication);

} // namespace atactl
