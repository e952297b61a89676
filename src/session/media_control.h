// Driving a call's media: one session on the line's media process, with one channel.
// Each step waits for the media process, and fails when the line has not reached it.
#pragma once

#include "model/phone.h"

namespace sipua {

constexpr const char* fast_cipher_key_type = "X-ACrypt";

// Which side of the offer and answer we were.
enum class sdp_role { offerer, answerer };

enum class after_setup { enable, keep_disabled };

// Opens the session and the channel of an incoming call. From `towards` the media process works out
// which of its addresses to use.
bool call_open_media(call& c, endpoint towards);

// The same towards the SIP server, telling the media process the cipher in force.
bool phone_open_media(call& c);

const channel_info* call_get_channel_info(const call& c);

// Sets the channel up for audio from the call's two SDPs.
bool phone_init_media(call& c, sdp_role role, after_setup then = after_setup::enable);

// Sets the channel up anew from the remote SDP, and leaves it on or off as it is.
bool phone_set_channel_info(call& c);

// The same two for T.38. What `flag` means is the media process's business.
bool phone_init_t38_media(call& c, sdp_role role, bool flag,
                          after_setup then = after_setup::enable);
bool phone_set_t38_channel_info(call& c, bool flag);

// Whichever of the two the call has answered.
bool phone_init_answered_media(call& c, after_setup then = after_setup::enable);

enum class t38_switch { done, cannot_open, refused };

// Replaces the call's audio session by a T.38 one, not yet enabled. A failure leaves no media.
t38_switch phone_reopen_as_t38(call& c, bool flag);

bool phone_enable_media(call& c);
bool phone_disable_media(call& c);

// Has the channel mixed with the line's other conference channels.
bool phone_enable_media_conf(call& c);

bool phone_close_channel(call& c);

// A key for the peer, as an RFC 2833 event.
bool phone_send_key_event(call& c, char key);

// The address of a host that an SDP or a setting names. It may stop the agent for up to 5 s; when
// the name does not resolve, the account's proxy stands in.
std::optional<uint32_t> sdp_c_addr_resolver(phone& ph, const std::string& host,
                                            const alias* account);

} // namespace sipua
