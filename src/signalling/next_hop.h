// Where a message goes first: to its first Route, or else where its Request-URI or Via says.
#pragma once

#include "osip/message.h"
#include "platform/sockets.h"

namespace sipua {

struct next_hop {
    host_port to;
    const osip_message_t* message; // what to send there
    sip_message rewritten{};       // owns `message` when a strict router needs it changed
};

// A response without a Route goes where the stack has proposed.
std::optional<next_hop> sipmsg_get_destination(const osip_message_t& message,
                                               const host_port& proposed = {});

} // namespace sipua
