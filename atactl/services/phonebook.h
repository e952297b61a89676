// The phonebook that the keypad dials from: the database service where MDB_ENABLE is "1", and
// otherwise a file. The choice is made once, at start-up.
#pragma once

#include "services/phbook.h"

namespace atactl {

void open_phonebook();

// The entry's name and number; the file gives the number only. Nothing without a number.
std::optional<phonebook_fields> phonebook_get_record_by_index(int index);

} // namespace atactl
