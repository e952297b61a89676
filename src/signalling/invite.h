// An INVITE from the network: a new call finds its line and rings or waits there; a re-INVITE
// holds, resumes or changes a call. The final answer to a new call comes later, from the line.
#pragma once

#include "model/phone.h"

namespace sipua {

void ist_invite_received(osip_transaction_t& transaction, osip_message_t& invite);

// The status to refuse a request with; nothing when it has been answered.
using refusal = std::optional<int>;

refusal reinvite_process(call& c, osip_transaction_t& transaction, const osip_message_t& invite);

// Answers the INVITE with a 302 to the account's forward target.
void forward_process(osip_transaction_t& transaction, const alias& account);

} // namespace sipua
