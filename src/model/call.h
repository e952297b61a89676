// One SIP call of one line. Its owner is the line, as current or pending call, or one of the line's
// transfer sessions. Destroying it is its only way out: that closes its media and stops its timers.
#pragma once

#include <optional>

#include "config/settings.h"
#include "kit/obj_header.h"
#include "osip/dialog.h"
#include "osip/sdp.h"

namespace sipua {

struct alias;
struct contact;
struct line;

constexpr int no_media_session = -1;

enum class pending_role { none = 0, waiting = 1, held = 2, conference = 4 };

// How far the first INVITE has come.
enum class call_stage { calling, alerting, answered };

struct call : obj_header {
    static constexpr std::string_view type = "call";
    explicit call(line& owner);
    ~call();

    sipua::alias* alias = nullptr;
    sipua::contact* contact = nullptr; // set by call_use_number
    bool outgoing = false;
    bool anonymous = false;
    call_stage stage = call_stage::calling;
    pending_role pending_type = pending_role::none;
    bool ended_by_peer = false; // marks a pending call for the handler that is to release it
    std::string rpid_name;      // the peer's name from Remote-Party-ID
    std::string dialled;        // what the user dialled for it; the line's dial text moves on
    bool of_line = true; // false for one that stands in for a call we no longer have: the line
                         // owns it not, and it touches nothing of the line

    sip_dialog dialog;
    // These three are cleared when their transaction ends.
    osip_transaction_t* inv_trans = nullptr;
    osip_transaction_t* reinv_trans = nullptr;
    const osip_message_t* inv_request = nullptr; // ours, owned by inv_trans
    sip_credentials authorization;
    sip_credentials proxy_authorization;
    int inv_auth_count = 0; // challenges answered for the latest INVITE or re-INVITE
    int redirects = 0;      // 302s that led to this call
    uint32_t last_cseq = 0; // the highest that we have sent
    uint32_t ack_cseq = 0;  // of the INVITE whose 2xx came last

    std::optional<sdp> remote_sdp;
    std::optional<sdp> local_sdp;
    std::optional<sdp> audio_sdp; // the local SDP to return to if the peer refuses T.38
    bool i_sdp_flag = false;      // the peer's INVITE carried the offer
    bool early_media = false;
    bool t38 = false; // T.38 has been offered or answered, and is not yet set up
    int session_id = no_media_session;
    uint32_t channel_id = 0;
    int dtmf_pt = gi_dtmf_pt;
    dtmf_method outband_dtmf_type = dtmf_in_band; // unless so, it overrides the global setting
    int vos_key = 0;

    int64_t start_time = 0; // the date of its connecting, for the call record
    std::optional<time_point> connected_at;
};

// Also tells the channel controller that out-of-band DTMF is not agreed yet.
std::unique_ptr<call> call_create(line& ln);

line& line_of(const call& c);

void call_use_number(call& c, contact& number);

// The call's own account, else its line's, else the group's registered one.
alias* call_account(const call& c);

// The call's own number, else its account's first.
contact* call_number(const call& c);

void call_mark_connected(call& c);

// Seconds since the call was connected, whatever has been done to the date; 0 if it never was.
int64_t call_duration(const call& c);

// An incoming call whose INVITE still waits for our final answer.
inline bool call_awaits_our_answer(const call& c) {
    return !c.outgoing && c.stage != call_stage::answered;
}

// Closes the call's media session, and says so in the log.
void call_close_media(call& c);

// The same without a word of its own in the log. Like the client's close, it names a session that
// is closed already as a failure.
void phone_close_media(call& c);

// Closes the call's media session when it has one: the end of every call, and the places that make
// sure that a call holds none.
void call_drop_media(call& c);

// The remote party; free of control characters, and empty while there is no dialog.
std::string call_get_user_name(const call& c);
std::string call_get_display_name(const call& c);

int call_search_inv_trans_cmp(const call& c, const osip_transaction_t& transaction);
int call_search_reinv_trans_cmp(const call& c, const osip_transaction_t& transaction);
int call_dialog_uas_cmp(const call& c, const osip_message_t& request);
int call_dialog_uac_cmp(const call& c, const osip_message_t& response);
int call_contact_cmp(const call& c, const contact& number);
int call_ended_cmp(const call& c, bool ended_by_peer);
int call_cmp(const call& c, const call& other);

} // namespace sipua
