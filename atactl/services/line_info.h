// Tells the server in LINE_INFO_SVR who is calling, so that a computer can show it. A report is
// one datagram, and is neither answered nor repeated.
#pragma once

#include "hw/cid_codec.h"

namespace atactl {

// Calls on the PSTN line are reported under this line id.
constexpr int pstn_line_id = 10;

void line_info_create();

// The type is "VoIP" or "PSTN".
void report_line_info(int line_id, const char* type, const cid_info& caller);

} // namespace atactl
