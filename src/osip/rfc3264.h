// The codecs that we can carry, and which of a peer's offer they match (RFC 3264).
#pragma once

#include "osip/sdp.h"

namespace sipua {

// In the order of our preference.
using codec_set = std::vector<rtpmap>;

void add_media(codec_set& codecs, int payload_type, std::string_view encoding);

// Our codec for one of the peer's: by its encoding, or by its number when it came without one.
const rtpmap* osip_rfc3264_find_audio(const codec_set& codecs, std::string_view payload,
                                      const std::optional<std::string>& encoding);

// The offered codecs that we have too: in the offer's order, under the offer's payload types and
// our own names.
codec_set osip_rfc3264_match(const codec_set& codecs, const sdp_stream& offered);

} // namespace sipua
