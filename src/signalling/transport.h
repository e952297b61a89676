// The SIP socket. All SIP traffic is UDP on it, directly or through the relay, plain or under one
// of the signalling ciphers.
#pragma once

#include "model/phone.h"

namespace sipua {

// Gives a UDP socket the priority of SIP traffic, so that a busy link delays it least.
void transport_set_priority(int fd);

// Takes the ciphers from the settings; false when a key or a table is bad.
bool transport_init_ciphers(phone& ph);

// A pattern that does not compile switches the filter off.
void transport_compile_spam_pattern(phone& ph);

// Opens, binds and registers the socket.
bool transport_open(phone& ph);

// Queues one datagram, through the resolver when the host is a name.
bool transport_sendto(phone& ph, std::string_view datagram, const host_port& to);

// The same for a message of the SIP stack, whose destination is logged.
bool msg_send(phone& ph, std::string_view datagram, const host_port& to);

// Everything that happens to one received datagram.
void transport_process(phone& ph, byte_view received);

} // namespace sipua
