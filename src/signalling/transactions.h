// The life of a SIP transaction. It has one exit, phone_finish_transaction, which clears every
// pointer to it; and whatever the library would leave running for ever gets a deadline here.
#pragma once

#include "model/phone.h"

namespace sipua {

// Sends the request on a new client transaction. Null for a null request, and on failure.
osip_transaction_t* phone_send_request(phone& ph, sip_message request);

// Starts a server transaction for a request that belongs to none.
void phone_accept_request(phone& ph, sip_event request);

void phone_send_response(osip_transaction_t& transaction, sip_message response);

// Answers the transaction's request with nothing but the status and, if it has none, a To tag.
void phone_send_status(osip_transaction_t& transaction, int code);

// Gives an INVITE that we have cancelled the time to be answered.
void phone_restart_deadline(osip_transaction_t& invite);

// Takes the transaction out of the stack and queues it to be freed. Doing so twice is harmless.
void phone_finish_transaction(osip_transaction_t& transaction);

// Frees one finished transaction; once in each pass of the main loop.
void phone_trans_remove(phone& ph);

phone& phone_of(const osip_transaction_t& transaction);

} // namespace sipua
