// Registering every number of an account, and keeping it so: refresh, challenges, back-off,
// fail-over to the group's next account, log-out, and the OPTIONS keepalive.
#pragma once

#include "model/phone.h"

namespace sipua {

// At start-up: every account with several servers, and else the primary one.
void group_register(const group& grp);

void alias_register(alias& account);
void alias_unregister(alias& account);

// For a server that has left an INVITE unanswered: registers afresh, with the next account too.
void group_doubt_registration(const group& grp);

// `target`, an address, names another registrar than the account's.
bool alias_register_send(contact& number, std::string_view target = {});

// From the Expires header or from our own Contact; with exp-mode, no more than `configured`.
std::optional<seconds> get_expires_in_response(const phone& ph, const osip_message_t& response,
                                               seconds configured);

// The 200, a 4xx, and the end of a REGISTER transaction.
void register_accepted(osip_transaction_t& transaction, const osip_message_t& response);
void register_refused(osip_transaction_t& transaction, const osip_message_t& response);
void register_ended(osip_transaction_t& transaction);

} // namespace sipua
