// The periodic tasks that keep us reachable: the NAT keepalive, the STUN probe and the relay's
// keepalive. They also start the groups, which with STUN must wait for our public address.
#pragma once

#include "model/phone.h"

namespace sipua {

void phone_set_timer(phone& ph);

// Notes that SIP traffic has passed, which makes the next NAT keepalive needless.
void phone_keepalive(phone& ph);

// Whether the datagram was the answer to our STUN probe.
bool transport_stun_filter(phone& ph, byte_view datagram);

} // namespace sipua
