// The SIP operations that the state tables call. None of them raises an event.
// Those that end a call take it over, and destroy it whether or not their request could be sent.
#pragma once

#include "model/phone.h"

namespace sipua {

enum class invite_result { sent, failed, no_account };

// Places the line's new current call. A leading "_" hides the caller; "#d" selects who calls.
invite_result phone_invite(line& ln, std::string_view dial);

// Replaces the line's current call by one to the address that a 302 has named.
bool phone_redirect(line& ln, const osip_to_t& target);

// Calls the target to which the peer of the current call has referred us, in a transfer session.
bool phone_transfer_invite(line& ln, std::string_view target);

// Sends an INVITE of the call, with its local SDP and an answer to the challenge if one is given.
bool phone_send_invite(call& c, sip_message invite, const osip_message_t* challenge = nullptr);

// Answers an incoming call with 200, and marks it connected.
void phone_connect(call& c);

// Answers, and holds the call at once; false when it is answered but could not be held.
bool phone_connect_on_hold(call& c);

// Answers an incoming call's INVITE with any other status.
void phone_unanswer(call& c, int code);
// Answers it with 487 when its caller has given it up: an answer in which we name no Contact.
// Without the INVITE's transaction there is nothing to answer, and nothing to say.
void phone_terminate(call& c);

enum class reinvite_mode { hold, resume, conference, t38 };

bool phone_reinvite(call& c, reinvite_mode mode);

// Acknowledges the 2xx that came last.
bool phone_ack(call& c);

// The BYE alone, for a call that its owner is about to release.
bool phone_send_bye(call& c);

// A null call is no error.
void phone_bye(std::unique_ptr<call> ending);
void phone_cancel(std::unique_ptr<call> ending);

// BYE, CANCEL or 486, as the call's stage demands.
void phone_hang_up(std::unique_ptr<call> ending);

// Asks the peer to call the target. `replaces`, escaped already, names the dialog that the new call
// is to take over; with a host the REFER goes there instead of to the peer.
bool phone_refer(call& c, std::string_view target, std::string_view replaces = {},
                 std::string_view host = {});

// Tells the peer who referred us how the transfer has ended.
bool phone_report_transfer(call& c, std::string_view status_line);

bool phone_dtmf(call& c, char key);
bool phone_flashhook(call& c);

// What an INVITE or its 2xx says about the call besides the SDP.
void get_vos_key(const osip_message_t& message, call& c);
void get_remote_party_outband_dtmf_type(const osip_message_t& message, call& c);

} // namespace sipua
