// The codec sets from which offers and answers are made.
#pragma once

#include "model/group.h"

namespace sipua {

constexpr const char* telephone_events = "telephone-event/8000";

// The line's set: what its media process can carry, in that process's order.
void line_media_init(line& ln, const media_gateway_info& info);

// An account's own set, from its codec preference; used with gi_alias_codec.
void alias_media_init(alias& account);

const codec_set& codecs_for(const call& c);

} // namespace sipua
