// Every SDP that we send. Addresses and ports are those of the call's channel on the media process;
// a call without one gets no SDP.
#pragma once

#include "model/line.h"

namespace sipua {

std::optional<sdp> line_create_sdp_with_call(const call& c);

// The offer of a call that the user places; it also names the fast cipher's key type.
std::optional<sdp> line_create_sdp(const call& c);

// Serves as offer and as answer, and marks the call as switching to T.38.
std::optional<sdp> call_create_t38_sdp(call& c);

// The audio answer; nothing when the offer has no audio codec in common with us.
// The offer's packet time becomes that of all later SDP.
std::optional<sdp> line_create_local_sdp(const call& c, const sdp& offer);

// The T.38 answer where the offer and the line allow it, else the audio answer.
std::optional<sdp> call_create_local_sdp(call& c, const sdp& offer);

// Also raises the version of `current`, so that resuming with it follows the hold in order.
sdp line_create_hold_sdp(sdp& current);

// Whether the peer holds the call.
bool is_hold(const sdp& description);

bool is_t38(const line& ln, const sdp& description);

// The payload type of telephone events.
std::optional<int> get_sdp_payload_type(const sdp& description, std::string_view kind);

} // namespace sipua
