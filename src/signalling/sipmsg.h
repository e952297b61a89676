// Building messages: what all of ours have in common, the requests of an account, and responses.
// A builder that can fail logs why and gives null. The requests of a call are in sipmsg_call.h.
#pragma once

#include "model/phone.h"

namespace sipua {

constexpr const char* allowed_methods =
    "INVITE, ACK, BYE, CANCEL, OPTIONS, NOTIFY, REFER, REGISTER, MESSAGE, INFO, SUBSCRIBE";

// For tags, branches and Call-IDs.
std::string osip_call_id_new_random();

const char* get_reason(int code);

// The offset of the setting TZ, in whole hours.
int get_timezone();

void add_via(osip_message_t& request, const phone& ph, bool ask_rport = false);

// Max-Forwards and User-Agent.
void add_standard_headers(osip_message_t& request, const phone& ph);

// With the fast cipher, the softswitch wants the device's hardware address.
void add_mac_header(osip_message_t& request);

// "<sip:user@our address>"
sip_address own_contact(const phone& ph, std::string_view user);
void set_contact_by_alias(osip_message_t& message, const alias& account);
void set_contact(osip_message_t& message, const group& grp);

// These put an outbound proxy first among the routes: the account's, or that of the account which
// owns the message's From user or else the user that `request` was sent to.
bool set_route_by_alias(osip_message_t& message, const alias* account);
bool set_route(osip_message_t& message, const phone& ph, const osip_message_t* request = nullptr);

// `target`, an address, names another registrar than the account's.
sip_message build_register_msg(contact& number, std::string_view target = {});
sip_message build_subscribe_msg(alias& account, std::string_view event);
sip_message build_options_msg(contact& number);
sip_message build_message_msg(contact& number, std::string_view target, std::string_view text);
sip_message build_notify_msg2(contact& number, std::string_view target, std::string_view event,
                              std::string_view content_type, std::string_view body);

// The To is the request's, with or without tag.
sip_message build_response_msg(const osip_message_t& request, const phone& ph, int code);

// Names the account's forward target as Contact.
sip_message build_3xx_msg(const osip_message_t& request, const alias& account, int code);

void ensure_to_tag(osip_message_t& response);

// The Date header that we write: local time, though it says "GMT".
void add_date(osip_message_t& message, seconds east_of_greenwich);

void set_sdp(osip_message_t& message, const sdp& description);

struct received_sdp {
    std::optional<sdp> description;
    bool broken = false; // there is one, but it does not parse
};

received_sdp get_sdp(const osip_message_t& message);

} // namespace sipua
