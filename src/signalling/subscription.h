// Message waiting (RFC 3842): each account's subscription, and the summaries that come of it.
#pragma once

#include "model/phone.h"

namespace sipua {

void group_subscriber(const group& grp);

// The 200, a 4xx, and the end of a SUBSCRIBE transaction.
void subscribe_accepted(osip_transaction_t& transaction, const osip_message_t& response);
void subscribe_refused(osip_transaction_t& transaction, const osip_message_t& response);
void subscribe_ended(osip_transaction_t& transaction);

struct message_summary {
    std::optional<bool> waiting;
    std::optional<int> new_messages;
};

std::optional<message_summary> parse_message_summary(std::string_view body);

// Tells the first line of the number that the NOTIFY was sent to. False when it names none, or
// when its summary cannot be read.
bool process_notify_for_message_summary(const phone& ph, const osip_message_t& notify);

} // namespace sipua
