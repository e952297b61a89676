// Choosing the line by the first keys. A port with emergency numbers or PSTN digits starts every
// call on the PSTN line, so that a call for help needs neither the network nor a second dialling.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace atactl {

enum class line_choice { undecided, pstn, voip };

line_choice choose_line(std::string_view keys, std::string_view pstn_digits,
                        const std::vector<std::string>& emergency_numbers);

} // namespace atactl
