// Caller ID as a telephone reads it and as an exchange sends it (Telcordia GR-30, the multiple
// data message format). None of this is shared with the firmware, which it is there to check.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace sim {

struct caller {
    std::string number;
    std::string name;
};

// Nothing until the bits hold a whole message with a good checksum.
std::optional<caller> read_caller_id(const std::vector<bool>& bits);

bytes caller_id_message(const caller& who);

} // namespace sim
