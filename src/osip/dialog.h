// Dialogs. Their route set is kept in the order in which our own requests carry it.
#pragma once

#include "osip/message.h"

namespace sipua {

// The local CSeq of a dialog that the peer made.
constexpr int no_local_cseq = -1;

sip_dialog make_caller_dialog(osip_message_t& response);

// The response gives the local tag and the route set.
sip_dialog make_callee_dialog(osip_message_t& invite, osip_message_t& response);

// Takes the route set and the remote target from a later response to our INVITE.
void dialog_update_as_uac(osip_dialog_t& dialog, osip_message_t& response);

// Takes the response's To tag as the remote tag; after forking it differs from the earlier one.
void sipmsg_dialog_update_tag_as_uac(osip_dialog_t& dialog, const osip_message_t& response);

// By Call-ID and tags. A null dialog matches nothing.
bool dialog_matches_as_uac(osip_dialog_t* dialog, const osip_message_t& response);
bool dialog_matches_as_uas(osip_dialog_t* dialog, const osip_message_t& request);

// The Replaces value (RFC 3891) by which the peer knows this dialog, unescaped.
std::string dialog_replaces_value(const osip_dialog_t& dialog);

// Whether a Replaces value that we received names this dialog: the whole Call-ID and both tags.
bool dialog_is_named_by(const osip_dialog_t* dialog, std::string_view replaces);

} // namespace sipua
