// The global settings. They are set at start-up from the command line, the start-up keys and the
// phone's settings, and read everywhere. docs/agent.md says what each does.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace sipua {

// The three vocabularies of the link to the channel controller.
enum class ui_dialect { standard, reduced, ccp };

enum class settings_source { command_line, environment, store };

enum class p2p_mode {
    off,
    allowed,
    serverless // no server is configured, and a pseudo-account stands in for one
};

// How a key pressed in a call reaches the peer; any other number means as a tone only.
enum dtmf_method : int { dtmf_in_band, dtmf_rfc2833, dtmf_info_signal, dtmf_info_event };

// Start-up and the link
inline settings_source gi_syscfg_type = settings_source::command_line;
inline ui_dialect gi_old_ui = ui_dialect::standard;
inline bool gi_no_ui = false;
inline bool gi_user_agent = false;
inline bool gi_srv = false; // accepted, without effect

// Accounts and registration
inline int gi_pmode = 0; // the provider's variant of registration and privacy
inline bool gi_reg_send_star = false;
inline int gi_reg_mode = 0;
inline int gi_exp_mode = 0;
inline seconds gi_register_retry_interval = 10s;
inline bool gi_backup_svr = false;
inline bool gi_mul_svr = false;
inline bool gi_mul_num = false;
inline bool gi_login_logout = false;
inline bool gi_ignore_reg_409 = false;
inline bool gi_update_system_time = false;
inline bool gi_link_test = false;
inline p2p_mode gi_p2p = p2p_mode::off;

// Calls
inline int gi_omode = 0; // operation mode
inline bool gi_is_waiting = true;
inline bool gi_pending_lbc = false; // one pending call for each number, instead of for each line
constexpr size_t gi_max_pending_call = 2;
inline bool gi_dispatch = false;
inline int gi_default_line = 0;
inline int gi_user_type = 0;
inline bool gi_pound_key_as_digit = false;
inline bool gi_virtual_rb_tone = false;
inline bool gi_lc_music_on_hold = true;
inline bool gi_dial_on_hold = true;
inline bool gi_early_media = false;
inline milliseconds gi_auto_idle = 0ms;
inline milliseconds unanswer_exp = 180s;
inline milliseconds unanswer_fw_exp = 30s;
inline milliseconds gi_caller_drop_call_exp = 0ms;
inline std::string gs_dial_digits; // the calling number of the next INVITE only

// Media
constexpr int first_dynamic_payload_type = 96;
inline int gi_dtmf_pt = 101;
inline dtmf_method gi_outband_dtmf_type = dtmf_in_band;
inline int gi_ptime = -1;
inline int gi_set_ptime = -1; // of the next SDP
inline bool gi_t38 = false;
inline bool gi_alias_codec = false;

// Transport
inline milliseconds retransmit_t1 = 500ms;
inline milliseconds retransmit_t2 = 4s;
inline milliseconds invite_ts_exp = 32s;
inline milliseconds non_invite_ts_exp = 32s;
inline seconds keepalive_exp = 10s;
inline bool gi_no_keepalive = false;
inline bool gi_is_stun = false;
inline int gi_tos = 0;
inline bool gi_ignore_contact = false;
inline bool gi_disable_route_field = false;
inline bool osip_pound_as_alphanum = false;
inline bool gi_spam_filter = false;
inline const char* gs_spam_pattern =
    "486 *[Dd][Oo] *[Nn][Oo][Tt] *[Dd][Ii][Ss][Tt][Uu][Rr][Bb].*"
    "[Uu][Ss][Ee][Rr]-[Aa][Gg][Ee][Nn][Tt].*RTC/1.2.*[Ss][Ee][Rr][Vv][Ee][Rr].*SJLabs-SJPhone/1.0|"
    "[Cc][Aa][Nn][Cc][Ee][Ll].*"
    "[Uu][Ss][Ee][Rr]-[Aa][Gg][Ee][Nn][Tt].*RTC/1.2.*[Ss][Ee][Rr][Vv][Ee][Rr].*SJLabs-SJPhone/1.0|"
    "[Bb][Yy][Ee].*[Uu][Ss][Ee][Rr]-[Aa][Gg][Ee][Nn][Tt].*RTC/1.2";

// Signalling ciphers
inline bool gi_rc4_crypt = false;
inline std::string gs_rc4_key;
inline bool gi_fast_crypt = false;
inline bool gi_et263_crypt = false;
inline int gi_et263_crypt_t = 1;
inline int gi_et263_crypt_l = 40;
inline bool gi_vos_crypt = false;
inline bool gi_avs_crypt = false;
inline bool gi_n2c_crypt = false;

// Whether the link tells a line's accounts or numbers apart, and "#d" selects one.
inline bool has_several_identities() {
    return gi_mul_svr || gi_mul_num;
}

// Whether lines have states of their own for a registration that is pending or has failed.
inline bool reports_registry_failure() {
    return gi_old_ui == ui_dialect::ccp && gi_omode == 2;
}

// One of the phone's settings, from the source that the command line chose and from no other.
std::optional<std::string> getcfg(const std::string& name);

// Reads the start-up keys, which always come from the configuration store.
void set_osip_default_value();

// Each value that is given replaces one of the four transaction timers.
void set_osip_timer_value(std::optional<milliseconds> t1, std::optional<milliseconds> t2,
                          std::optional<milliseconds> non_invite,
                          std::optional<milliseconds> invite);

// Has '#' in a URI written as it is instead of as "%23". It is never switched off again.
void set_osip_pound_as_alphanum(bool on);

} // namespace sipua
