// What the channel controller says to a line (docs/link-protocol.md). Most commands become events;
// a text that is no command is a dial string or a key.
#pragma once

#include "model/line.h"

namespace sipua {

void line_process_command(line& ln, std::string_view received);

} // namespace sipua
