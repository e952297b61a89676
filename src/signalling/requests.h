// The requests other than INVITE that we answer. REGISTER, SUBSCRIBE, a NOTIFY of another event
// and any other method get no answer at all.
#pragma once

#include "model/phone.h"

namespace sipua {

void nist_cancel_received(osip_transaction_t& transaction, osip_message_t& request);
void nist_bye_received(osip_transaction_t& transaction, osip_message_t& request);
void nist_info_received(osip_transaction_t& transaction, osip_message_t& request);
void nist_options_received(osip_transaction_t& transaction, osip_message_t& request);
void nist_notify_received(osip_transaction_t& transaction, osip_message_t& request);

// REFER and MESSAGE.
void nist_unknown_request_received(osip_transaction_t& transaction, osip_message_t& request);

// The link text that an INFO's body asks for: a key, or a hint about a waiting call.
std::optional<std::string> parse_sip_body(std::string_view body);

} // namespace sipua
