#include "config/settings.h"

#include <cstdlib>

#include "kit/log.h"
#include "platform/syscfg.h"
#include "platform/text.h"

namespace sipua {
namespace {

struct startup_key {
    const char* name;
    milliseconds unit;
    milliseconds least;
    milliseconds most;
    milliseconds out_of_range;
};

constexpr milliseconds unbounded = milliseconds::max();

// clang-format off
constexpr startup_key t1_key         {"RETRANSMIT_T1",          1ms, 200ms, 2s,        500ms};
constexpr startup_key t2_key         {"RETRANSMIT_T2",          1ms, 2s,    8s,        4s};
constexpr startup_key non_invite_key {"NON_INVITE_TS_EXP",      1s,  2s,    180s,      32s};
constexpr startup_key invite_key     {"INVITE_TS_EXP",          1s,  5s,    360s,      180s};
constexpr startup_key unanswer_key   {"UNANSWER_EXP",           1s,  32s,   600s,      32s};
constexpr startup_key forward_key    {"UNANSWER_FW_EXP",        1s,  5s,    600s,      30s};
constexpr startup_key drop_call_key  {"CALLEE_UNANSWER_EXP",    1s,  16s,   unbounded, 0s};
constexpr startup_key keepalive_key  {"SIP_KEEPALIVE_INTERVAL", 1s,  1s,    600s,      10s};
// clang-format on

std::optional<milliseconds> read(const startup_key& key) {
    const std::string text = getsyscfg(key.name).value_or("");
    if (text.empty())
        return std::nullopt;
    const milliseconds value = key.unit * to_ulong(text);
    return value >= key.least && value <= key.most ? value : key.out_of_range;
}

int shown(std::optional<milliseconds> value) {
    return value ? static_cast<int>(value->count()) : -1;
}

} // namespace

std::optional<std::string> getcfg(const std::string& name) {
    if (gi_syscfg_type == settings_source::store)
        return getsyscfg(name);
    const char* value =
        gi_syscfg_type == settings_source::environment ? std::getenv(name.c_str()) : nullptr;
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void set_osip_default_value() {
    const auto t1 = read(t1_key);
    const auto t2 = read(t2_key);
    const auto non_invite = read(non_invite_key);
    const auto invite = read(invite_key);
    unanswer_exp = read(unanswer_key).value_or(unanswer_exp);
    unanswer_fw_exp = read(forward_key).value_or(unanswer_fw_exp);
    gi_caller_drop_call_exp = read(drop_call_key).value_or(gi_caller_drop_call_exp);
    keepalive_exp = std::chrono::floor<seconds>(read(keepalive_key).value_or(keepalive_exp));
    LOG("t1=%d t2=%d iv_ts=%d non_iv_ts=%d unanswer_exp=%d", shown(t1), shown(t2), shown(invite),
        shown(non_invite), shown(unanswer_exp));
    set_osip_timer_value(t1, t2, non_invite, invite);
    set_osip_pound_as_alphanum(getsyscfg("SIP_MSG_POUND_AS_POUND") == "1");
}

void set_osip_timer_value(std::optional<milliseconds> t1, std::optional<milliseconds> t2,
                          std::optional<milliseconds> non_invite,
                          std::optional<milliseconds> invite) {
    retransmit_t1 = t1.value_or(retransmit_t1);
    retransmit_t2 = t2.value_or(retransmit_t2);
    non_invite_ts_exp = non_invite.value_or(non_invite_ts_exp);
    invite_ts_exp = invite.value_or(invite_ts_exp);
    print_out("t1=%d t2=%d iv_ts=%d non_iv_ts=%d\n", shown(retransmit_t1), shown(retransmit_t2),
              shown(invite_ts_exp), shown(non_invite_ts_exp));
}

void set_osip_pound_as_alphanum(bool on) {
    osip_pound_as_alphanum = osip_pound_as_alphanum || on;
}

} // namespace sipua
