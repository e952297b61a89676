// atamedia's side of the media protocol (docs/media-protocol.md). A request that it cannot honour
// gets an error reply that says why, and changes nothing.
#pragma once

#include "sim/atamedia/line.h"

namespace sim {

// Reads what has arrived and answers every whole request, without ever waiting.
// False when the session is over.
bool session_serve(media_session& session);

} // namespace sim
