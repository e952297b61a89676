// Choosing the line by the first keys. A port with emergency numbers or PSTN digits starts every
// call on the PSTN line, so that a call for help needs neither the network nor a second dialling.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace atactl {

enum class line_choice { undecided, pstn, voip };

// The port's own PSTN digits keep the call on the line, whatever the emergency numbers.
bool dials_pstn_digits(std::string_view keys, std::string_view pstn_digits);

// Otherwise the emergency numbers decide where there are any,
line_choice by_emergency_numbers(std::string_view keys, const std::vector<std::string>& numbers);

// and the PSTN digits where there are none.
line_choice by_pstn_digits(std::string_view keys, std::string_view pstn_digits);

} // namespace atactl
