// Puts the state tables of an operation mode into force.
#pragma once

namespace sipua {

// Modes 1 to 5 have tables of their own; any other number means the default.
void select_state_tables(int mode);

} // namespace sipua
