// Building the requests of a call, and our answers to its INVITE.
// A builder that can fail logs why and gives null. An SDP body is for the caller to add.
#pragma once

#include "signalling/sipmsg.h"

namespace sipua {

// With `earlier`, the INVITE that was challenged, it keeps that one's Call-ID, From and Replaces.
sip_message build_invite_msg(call& c, const osip_uri_t& target,
                             const osip_message_t* earlier = nullptr);

sip_message build_reinvite_msg(call& c);

// A challenged re-INVITE as the next request of its dialog, without credentials.
sip_message rebuild_reinvite_msg(call& c, const osip_message_t& challenged);

// With a host, the REFER goes to that host instead of to the peer.
sip_message build_refer_msg(call& c, const osip_to_t& target, std::string_view host);

sip_message build_bye_msg(call& c);
sip_message build_bye_msg_with_auth(const osip_message_t& challenged,
                                    const osip_message_t& response, const contact& number);
sip_message build_ack_msg(const call& c);
sip_message build_cancel_msg(const call& c);
sip_message build_notify_msg(call& c, std::string_view event, std::string_view subscription_state,
                             std::string_view sipfrag);
sip_message build_info_msg(call& c, std::string_view content_type, std::string_view body);

// With the dialog's To tag, or a new one before there is a dialog.
sip_message build_dialog_response(const call& c, const osip_message_t& invite, int code);
// The same, with a Contact that names the current number of `account`, or without one that of the
// first account of the call's group.
sip_message build_invite_response(const call& c, const osip_message_t& invite, int code,
                                  const alias* account);

} // namespace sipua
