#include "control/line_timers.h"

#include "kit/log.h"
#include "signalling/operations.h"

namespace sipua {
namespace {

struct timer_scope {
    line_timer timer;
    line_state state;
    line_state other_state = state;
};

// clang-format off
constexpr timer_scope timer_scopes[] = {
    {line_incoming_call_noresponse_timeout, LS_RINGING,        LS_RETRIEVING},
    {line_incoming_call_noanswer_forward,   LS_RINGING},
    {lne_caller_drop_call_timer,            LS_REMOTE_RINGING, LS_REMOTE_IN_PROG},
    {line_call_end_timeout_timer,           LS_CALL_END,       LS_REMOTE_BUSY},
    {line_ct_waiting_timeout,               LS_CT_WAITING,     LS_DIALING},
    {lne_indication_tone_timer,             LS_CONNECTED},
};
// clang-format on

int fire(line& ln, line_event event) {
    line_change_state(ln, event);
    return timer_done;
}

} // namespace

void arm(line& ln, line_timer timer, milliseconds delay) {
    ktimer_rearm(timers_of(ln), delay, timer, ln);
}

void defer(line& ln, line_timer timer) {
    ktimer_set(timers_of(ln), 0ms, timer, ln);
}

void cancel_stale_timers(line& ln) {
    ktimer& timers = timers_of(ln);
    for (const auto& [timer, state, other_state] : timer_scopes) {
        if (ln.state != state && ln.state != other_state && ktimer_is_set(timers, {timer, ln}))
            ktimer_reset(timers, timer, ln);
    }
}

int line_hook_on_timer(line& ln) {
    LOG_CHECKPOINT();
    return fire(ln, LUE_HOOK_ON);
}

int line_hook_off_timer(line& ln) {
    LOG_CHECKPOINT();
    return fire(ln, LUE_HOOK_OFF);
}

int line_hook_flash_timer(line& ln) {
    return fire(ln, LUE_HOOK_FLASH);
}

int line_connect_timer(line& ln) {
    return fire(ln, LNE_CONNECT);
}

int line_transfer_ex_timer(line& ln) {
    return fire(ln, LUE_TRANSFER_EX);
}

int mode4_lne_retrieve_timer(line& ln) {
    LOG_CHECKPOINT();
    return fire(ln, LNE_RETRIEVE);
}

int mode4_lne_held_timer(line& ln) {
    LOG_CHECKPOINT();
    return fire(ln, LNE_HELD_TIMER);
}

int line_ct_waiting_timeout(line& ln) {
    return fire(ln, LNE_CT_WT_TIMEOUT);
}

int line_call_end_timeout_timer(line& ln) {
    return fire(ln, LNE_LOCAL_TIMEOUT);
}

int line_incoming_call_noresponse_timeout(line& ln) {
    LOG("incoming call no response!");
    return fire(ln, LNE_LOCAL_TIMEOUT);
}

int line_incoming_call_noanswer_forward(line& ln) {
    return fire(ln, LNE_NOANSWER_FORWARD);
}

int lne_indication_tone_timer(line& ln) {
    return fire(ln, LNE_LOCAL_TIMEOUT);
}

int lne_caller_drop_call_timer(line& ln) {
    return fire(ln, LNE_CALLER_DROP_TIMEOUT);
}

int lne_bye(line& ln) {
    ktimer_reset(timers_of(ln), lne_caller_drop_call_timer, ln);
    phone_bye(std::move(ln.call));
    return timer_done;
}

} // namespace sipua
