// A line's end of the link to the channel controller: a local datagram socket, a UDP socket, or the
// console.
#pragma once

#include "model/group.h"

namespace sipua {

// Opens the link of every line, and greets. A line whose link fails goes on without one.
void group_connect_ui(const group& grp);

} // namespace sipua
