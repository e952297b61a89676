// Text messages (RFC 3428) between the network and the channel controller, and read notices.
#pragma once

#include "model/phone.h"

namespace sipua {

// Passes a received MESSAGE to the first line of its number; false when it cannot be delivered.
bool message_process(const phone& ph, const osip_message_t& request);

// The link's "MSG": the target, a newline, the text.
bool alias_message(line& ln, std::string_view command);

// The link's "NTF": the target, a blank, the id of the message that has been read.
bool alias_notify(line& ln, std::string_view command);

} // namespace sipua
