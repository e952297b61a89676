// The ring detector of the PSTN line. Each ring is "PSTNIncomingCall" to the ports. A line does not
// say that its caller has given up, so 6 s without a ring are taken for it: "PSTNReleaseCall".
#pragma once

#include <functional>

#include "core/fxs_channel.h"

namespace atactl {

// Later calls change nothing.
void fxs1p_pstn_ring_create();

// Whether rings are acted on.
void start_ring_detect();
void stop_ring_detect();

void start_pstn_ring_timer();
void stop_pstn_ring_timer();

// A telephone has left the line. The release follows half a second later than after a ring.
void disable_ring_detect();

// PSTN_INCALL_IGNORE holds only while VoIP works, so that the device can always be reached.
bool ignore_pstn_incoming_call();

// Rings the ports whose L%d_PSTN_RING is "1". One that is busy passes the call to all others.
void emit_pstn_ring(int except_line);

// For a board without the ring interrupt: one reading of the detector's pin.
void pstn_ring_detect(const std::function<void(int state)>& poll_callback);

// A filter on the events of a PSTN call, for all ports or for one. A port that was kept from the
// start of a call is marked until it is told that the call is over.
enum class call_phase { beginning, over };
bool pots_in_call_disable();
void set_pots_incoming_call_disable(bool disable);
bool pots_i_call_disable(const fxs_channel& channel, call_phase phase);
bool pots_i_call_to_all_channels_forbiden();
void emit_pstn_ring_to_all_channels(int except_line, std::string_view event,
                                    const event_argument& argument, call_phase phase);

} // namespace atactl
