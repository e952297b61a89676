// What the answers to a call's requests mean: they update the call, and become events of its line
// or of its transfer session.
#pragma once

#include "model/phone.h"

namespace sipua {

// Answers to an INVITE or re-INVITE.
void ict_status_1xx_received(osip_transaction_t& transaction, osip_message_t& response);
void ict_status_2xx_received(osip_transaction_t& transaction, osip_message_t& response);
void ict_status_3xx_received(osip_transaction_t& transaction, osip_message_t& response);
void ict_status_4xx_received(osip_transaction_t& transaction, osip_message_t& response);
void ict_status_err_received(osip_transaction_t& transaction, osip_message_t& response);

// The end of an INVITE's transaction, ours or the peer's; for a call of ours that is still
// unanswered, a time-out.
void invite_ended(osip_transaction_t& transaction);

// Raises an event by which the line breaks off its current call, and ends the call where the
// line's state has no use for the event.
void break_off_call(call& c, line_event event);

void refer_answered(const osip_transaction_t& transaction, bool accepted);
void bye_challenged(const osip_transaction_t& transaction, const osip_message_t& response);

} // namespace sipua
