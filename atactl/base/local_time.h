// Dates as caller ID and call records show them, in the time zone of the setting TZ.
#pragma once

#include <cstdint>
#include <string>

namespace atactl {

// The setting counts hours east of Greenwich, as people do, and POSIX counts them west. Only the
// first call has an effect.
void set_timezone();

// For 0, the present as "MMDDhhmm"; for any other time, "YYYY-MM-DD hh:mm:ss".
std::string gettime(int64_t time);

} // namespace atactl
