// Holding and being held, swapping between two calls, and joining them in a conference.
#include "control/line_timers.h"
#include "control/reports.h"
#include "control/states.h"
#include "control/steps.h"
#include "kit/log.h"
#include "model/search.h"
#include "session/media_control.h"
#include "signalling/operations.h"

namespace sipua {
namespace {

bool has_selection(const line& ln) {
    return gi_pending_lbc && ln.pending_sel != 0;
}

const contact* get_contact_by_id(const line& ln, int selection) {
    if (!gi_mul_svr)
        return ln.alias ? alias_get_contact_by_id(*ln.alias, selection) : nullptr;
    const alias* account = group_get_alias_by_id(group_of(ln), selection);
    return account ? &first_number(*account) : nullptr;
}

std::unique_ptr<call> take_selected_call(line& ln) {
    const contact* number = has_selection(ln) ? get_contact_by_id(ln, ln.pending_sel) : nullptr;
    if (!number)
        return klist_pop(ln.pending);
    ln.pending_sel = 0;
    return klist_remove_get(ln.pending, *number, call_contact_cmp);
}

int return_to(line& ln, std::unique_ptr<call> taken) {
    if (!take_back(ln, std::move(taken)))
        return stay;
    report_taken_back(ln);
    return 0;
}

// Whether the number has a call besides the one that has just been held.
bool has_other_call(const contact& number, const call& held) {
    return number.i_call > (held.contact == &number ? 1 : 0);
}

int on_holding_lue_hold(line& ln) {
    return link_knows_hold() ? return_to(ln, klist_pop_back(ln.pending)) : stay;
}

int on_holding_lue_hook_flash(line& ln) {
    if (!link_knows_hold())
        return stay;
    report_dial_tone_while_holding(ln);
    return 0;
}

int on_holding_lne_refresh(line& ln) {
    const std::unique_ptr<call> ended = take_ended_call(ln);
    if (!ended)
        return stay;
    report_call_ended(ln, record_of(*ended));
    arm(ln, line_call_end_timeout_timer, call_end_timeout);
    ln.held_by_flash = false;
    return 0;
}

int on_holding_lne_retrieve(line& ln) {
    report_returned_while_holding(ln);
    phone_enable_media(*ln.call);
    return 0;
}

// A single key is no number: the controller passes on the first keys of the hold code.
int on_holding_lue_input(line& ln) {
    return gi_dial_on_hold && trim(ln.last_input).size() > 1 ? on_dial_lue_input(ln) : stay;
}

int on_held_lne_retrieve(line& ln) {
    report_resumed_by_peer(ln);
    phone_enable_media(*ln.call);
    return 0;
}

int on_held_lue_hook_flash(line& ln) {
    restart_dialling(ln);
    return 0;
}

bool conference_goes_on(const line& ln) {
    const call* partner = klist_first(ln.pending);
    return partner && partner->pending_type == pending_role::conference;
}

int on_local_conf_lue_hook_off(line& ln) {
    report_record(ln);
    phone_bye(std::move(ln.call));
    if (!conference_goes_on(ln))
        return 0;
    ln.call = klist_pop(ln.pending);
    report_idle_with_record(ln);
    phone_bye(std::move(ln.call));
    return 0;
}

int on_local_conf_lne_refresh(line& ln) {
    if (conference_goes_on(ln))
        return stay;
    ln.call->pending_type = pending_role::none;
    report_conference_left(ln);
    return 0;
}

int on_local_conf_lne_call_end(line& ln) {
    if (!conference_goes_on(ln))
        return stay;
    report_record(ln);
    ln.call = klist_pop(ln.pending);
    return on_local_conf_lne_refresh(ln);
}

} // namespace

int on_dial_lue_hold(line& ln) {
    if (!link_knows_hold() || return_to(ln, take_selected_call(ln)) != 0)
        return stay;
    ln.transfer = call_purpose::ordinary;
    return 0;
}

int on_connected_lue_hold(line& ln) {
    if (!hold_current_call(ln))
        return stay;
    report_holding(ln, *klist_last(ln.pending));
    return 0;
}

int on_connected_lue_hook_flash(line& ln) {
    if (!hold_current_call(ln)) {
        LOG("reinvite failed!");
        return stay;
    }
    const contact* selected = has_selection(ln) ? get_contact_by_id(ln, ln.pending_sel) : nullptr;
    if (has_selection(ln) && !selected) {
        take_back(ln, klist_pop_back(ln.pending));
        return stay;
    }
    if (selected ? has_other_call(*selected, *klist_last(ln.pending))
                 : ln.pending.size() == gi_max_pending_call) {
        // In DIAL a flash takes the other call back.
        defer(ln, line_hook_flash_timer);
        return 0;
    }
    report_second_dial_tone(ln, "hold");
    ln.held_by_flash = true;
    if (has_several_identities())
        line_show_pending_call(ln);
    return 0;
}

int on_connected_lue_local_conf(line& ln) {
    call* partner = klist_first(ln.pending);
    if (!ln.call || ln.call->pending_type == pending_role::conference || !partner ||
        partner->pending_type == pending_role::waiting)
        return stay;
    if (!phone_enable_media_conf(*ln.call) || !phone_reinvite(*partner, reinvite_mode::conference))
        return stay;
    ln.call->pending_type = partner->pending_type = pending_role::conference;
    report_conference(ln, *partner);
    return 0;
}

int on_held_lue_hook_off(line& ln) {
    report_idle_with_record(ln);
    ct_session* session = ln.call ? search_referral_by(*ln.call) : nullptr;
    if (!session) {
        phone_bye(std::move(ln.call));
        return 0;
    }
    // The peer was transferring us; the session cancels that, and then ends this call.
    session->transferor = nullptr;
    session->first_call = std::move(ln.call);
    ct_session_raise(*session, CTE_FIRST_CALL_END);
    return 0;
}

int on_held_lne_call_end(line& ln) {
    report_call_ended(ln, record_of(ln));
    arm(ln, line_call_end_timeout_timer, call_end_timeout);
    ln.call.reset();
    return 0;
}

// clang-format off
// The calls that we hold are pending; the line has a current call only while a peer resumes one.
const line_ops holding_state_op_array = {
    {LUE_HOLD,       on_holding_lue_hold,       LS_CONNECTED},
    {LNE_HELD,       on_connected_lne_held,     LS_HELD},
    {LUE_HOOK_OFF,   on_dial_lue_hook_off,      LS_IDLE},
    {LUE_HOOK_FLASH, on_holding_lue_hook_flash, LS_DIAL},
    {LNE_CALL_END,   on_connected_lne_call_end, LS_CALL_END},
    {LNE_REFRESH,    on_holding_lne_refresh,    LS_CALL_END},
    {LNE_RETRIEVE,   on_holding_lne_retrieve,   LS_CONNECTED},
    {LUE_INPUT,      on_holding_lue_input,      LS_DIALING},
};

const line_ops held_state_op_array = {
    {LUE_HOOK_OFF,   on_held_lue_hook_off,   LS_IDLE},
    {LNE_RETRIEVE,   on_held_lne_retrieve,   LS_CONNECTED},
    {LNE_CALL_END,   on_held_lne_call_end,   LS_CALL_END},
    {LUE_HOOK_FLASH, on_held_lue_hook_flash, LS_HELD},
};

const line_ops local_conf_state_op_array = {
    {LUE_HOOK_OFF, on_local_conf_lue_hook_off, LS_IDLE},
    {LNE_CALL_END, on_local_conf_lne_call_end, LS_CONNECTED},
    {LNE_REFRESH,  on_local_conf_lne_refresh,  LS_CONNECTED},
};
// clang-format on

} // namespace sipua
