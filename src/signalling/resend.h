// What makes an INVITE safe over lossy UDP once the SIP stack has let go of it: we repeat our 180
// and 2xx until they are acknowledged, and absorb the peer's repeats of its INVITE or 2xx.
#pragma once

#include "model/phone.h"

namespace sipua {

// For every response that goes out to an INVITE, with its text and destination.
void resend_note_response(phone& ph, const osip_message_t& response, const std::string& text,
                          const host_port& destination);

// For an INVITE or re-INVITE that we have accepted.
void rerecv_store_invite(phone& ph, const osip_message_t& invite);

// Sends the ACK of a 2xx now, and again for each repeat of that 2xx.
void rerecv_send_ack(phone& ph, const osip_message_t& ack, const host_port& destination);

// Run on every received message, in this order. True keeps the message from the SIP stack.
bool transport_resend_filter(phone& ph, const osip_message_t& message);
bool transport_rerecv_filter(phone& ph, const osip_message_t& message);

} // namespace sipua
