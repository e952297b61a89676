// The states in which a call waits for the handset: a new one, and one that its peer has resumed.
#include "control/line_timers.h"
#include "control/reports.h"
#include "control/states.h"
#include "control/steps.h"
#include "session/media_control.h"
#include "signalling/invite.h"
#include "signalling/operations.h"

namespace sipua {
namespace {

int on_ringing_lue_hook_on(line& ln) {
    report_answered(ln);
    phone_connect(*ln.call);
    return 0;
}

int on_ringing_lne_call_end(line& ln) {
    report_missed(ln);
    ln.call.reset();
    return 0;
}

// A 486 for a new call, and BYE for one that has been answered before.
int on_ringing_lue_hook_off(line& ln) {
    report_missed(ln);
    phone_hang_up(std::move(ln.call));
    return 0;
}

int on_ringing_lue_dnd(line& ln) {
    phone_unanswer(*ln.call, status::temporarily_unavailable);
    return on_ringing_lne_call_end(ln);
}

int give_up_ringing(line& ln) {
    report_ringing_given_up(ln);
    report_record(ln);
    ln.call.reset();
    return 0;
}

int on_ringing_noresponse_timeout(line& ln) {
    if (gi_omode == 5)
        phone_unanswer(*ln.call, status::ringing);
    phone_unanswer(*ln.call, status::request_timeout);
    return give_up_ringing(ln);
}

// The line's account is the one whose forwarding armed the timer; a call may have none of its own.
int on_ringing_noanswer_forward(line& ln) {
    if (ln.call->inv_trans && ln.alias)
        forward_process(*ln.call->inv_trans, *ln.alias);
    return give_up_ringing(ln);
}

int on_retrieving_lue_hook_on(line& ln) {
    report_reconnected(ln);
    phone_enable_media(*ln.call);
    arm(ln, lne_indication_tone_timer, indication_tone_delay);
    return 0;
}

int on_retrieving_noresponse_timeout(line& ln) {
    report_ringing_given_up(ln);
    phone_bye(std::move(ln.call));
    return 0;
}

} // namespace

// clang-format off
const line_ops ringing_state_op_array = {
    {LUE_HOOK_ON,          on_ringing_lue_hook_on,        LS_CONNECTED},
    {LNE_CALL_END,         on_ringing_lne_call_end,       LS_IDLE},
    {LUE_HOOK_OFF,         on_ringing_lue_hook_off,       LS_IDLE},
    {LUE_DND,              on_ringing_lue_dnd,            LS_IDLE},
    {LNE_LOCAL_TIMEOUT,    on_ringing_noresponse_timeout, LS_IDLE},
    {LNE_NOANSWER_FORWARD, on_ringing_noanswer_forward,   LS_IDLE},
};

const line_ops retrieving_state_op_array = {
    {LUE_HOOK_ON,       on_retrieving_lue_hook_on,        LS_CONNECTED},
    {LNE_CALL_END,      on_ringing_lne_call_end,          LS_IDLE},
    {LUE_HOOK_OFF,      on_ringing_lue_hook_off,          LS_IDLE},
    {LNE_LOCAL_TIMEOUT, on_retrieving_noresponse_timeout, LS_IDLE},
};
// clang-format on

} // namespace sipua
