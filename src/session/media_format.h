// What an SDP means for a channel of the media process: where to send, and in which format.
#pragma once

#include "media/mgproto.h"
#include "osip/sdp.h"

namespace sipua {

// Of the first stream of that kind; nothing unless it has an address and a port that we can use.
std::optional<host_port> stream_address(const sdp& description, std::string_view kind);

// The first audio codec that the media process has, with its packet size.
std::optional<media_fmt> get_audio_fmt_from_sdp(const sdp& description);

// The T.38 parameters, in the slots of a codec record.
media_fmt get_t38_fmt_from_sdp(const sdp& description);

} // namespace sipua
