// Keeps each line connected to its media process. The process counts as alive while a connection
// that carries nothing stays open; when that closes, the line tries again every second.
#pragma once

#include "model/group.h"

namespace sipua {

void group_connect_mg(const group& grp);

} // namespace sipua
