// The codec sets from which offers and answers are made.
#pragma once

#include "model/group.h"

namespace sipua {

constexpr const char* telephone_events = "telephone-event/8000";

// The line's set: what its media process can carry, in that process's order.
void line_media_init(line& ln, const media_gateway_info& info);

// An account's own set, from its codec preference; used with gi_alias_codec.
void alias_media_init(alias& account);

// With gi_alias_codec, the set of the account that the line uses, which may be another than the
// call's; the answer to a call's offer is made from that of the call's account.
const codec_set& line_codecs(const line& ln);
const codec_set& call_codecs(const call& c);

} // namespace sipua
