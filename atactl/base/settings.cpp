#include "base/settings.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace atactl {
namespace {

constexpr size_t longest_key = 254;
constexpr size_t longest_prefix = 255;
constexpr size_t longest_predial = 31;
constexpr int h323_groups = 8;

// How the lines share accounts: one for all, one each, or in groups.
enum class config_mode { single, line, other };

config_mode endpoint_mode() {
    const std::string mode =
        setting_text(is_sip_endpoint() ? "SIP_CONFIG_MODE" : "H323_CONFIG_MODE");
    return mode == "SINGLE_MODE" ? config_mode::single
           : mode == "LINE_MODE" ? config_mode::line
                                 : config_mode::other;
}

const char* endpoint_prefix() {
    return is_sip_endpoint() ? "SIP" : "H323";
}

// SIP has no groups, so there the key is empty.
std::string group_key(int line_id, const char* name) {
    const int group = is_sip_endpoint() ? 0 : search_group_by_line(line_id + 1);
    return group ? strfmt("H323_GROUP%d_%s", group, name) : "";
}

std::string prefix_key(int line_id) {
    switch (endpoint_mode()) {
    case config_mode::single:
        return strfmt("%s_PREFIX", endpoint_prefix());
    case config_mode::line:
        return strfmt("%s_PREFIX_%d", endpoint_prefix(), line_id);
    default:
        return group_key(line_id, "DIAL_PLAN");
    }
}

} // namespace

std::optional<std::string> get_syscfg(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string key = vstrfmt(format, args);
    va_end(args);
    return getsyscfg(cut(key, longest_key));
}

std::string setting_text(std::string_view key) {
    return key.empty() ? "" : getsyscfg(key).value_or("");
}

bool setting_on(std::string_view key) {
    return getsyscfg(key) == "1";
}

int to_number(std::string_view text) {
    const long long number = std::strtoll(std::string(text).c_str(), nullptr, 0);
    return static_cast<int>(std::clamp<long long>(number, INT_MIN, INT_MAX));
}

int setting_number(std::string_view key, int fallback) {
    const std::string text = setting_text(key);
    return text.empty() ? fallback : to_number(text);
}

bool is_sip_endpoint() {
    return getsyscfg("ENDPOINT_TYPE") == "SIP";
}

bool is_sip_p2p() {
    return setting_on("SIP_P2P_ENABLE") && is_sip_endpoint();
}

bool is_h323_group_mode() {
    return getsyscfg("ENDPOINT_TYPE") == "H323" && getsyscfg("H323_CONFIG_MODE") == "GROUP_MODE";
}

bool inband_dtmf() {
    return setting_on(is_sip_endpoint() ? "INBAND_DTMF" : "H323_INBAND_DTMF");
}

bool pound_key_as_digit() {
    return setting_on("POUND_KEY_AS_DIGIT");
}

bool call_waiting_disabled() {
    return setting_on("ATA_CHWT_DISABLE");
}

int search_group_by_line(int port) {
    for (int group = 1; group <= h323_groups; ++group) {
        if (get_syscfg("H323_L%d_IN_G%d", port, group) == "1")
            return group;
    }
    return 0;
}

bool fax_enable(int line_id) {
    return get_syscfg("LINE%d_FAX", line_id + 1) == "T38";
}

std::optional<std::string> hot_line_enable(int line_id) {
    std::string number = setting_text(strfmt("L%d_HOT_LINE_NUM", line_id + 1));
    if (number.empty() || get_syscfg("L%d_HOT_LINE_ENABLE", line_id + 1) != "1")
        return std::nullopt;
    return number;
}

std::string get_prefix(int line_id) {
    return cut(setting_text(prefix_key(line_id)), longest_prefix);
}

std::string get_predial(int line_id) {
    const std::string key = endpoint_mode() == config_mode::single
                                ? strfmt("%s_PREDIAL", endpoint_prefix())
                                : strfmt("%s_PREDIAL_%d", endpoint_prefix(), line_id);
    return cut(setting_text(key), longest_predial);
}

std::string phone_number_key(int line_id, int h323_line) {
    switch (endpoint_mode()) {
    case config_mode::single:
        return is_sip_endpoint() ? "SIP_PHONE_NUMBER" : "H323_PHONE_NUM";
    case config_mode::line:
        return is_sip_endpoint() ? strfmt("SIP_CONTACT%d_DIAL_DIGITS", line_id)
                                 : strfmt("H323_LINE%d_NUMBER", h323_line);
    default:
        return group_key(line_id, "NUMBER");
    }
}

} // namespace atactl
