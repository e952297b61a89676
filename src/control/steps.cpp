#include "control/steps.h"

#include "control/line_timers.h"
#include "control/reports.h"
#include "osip/address.h"
#include "osip/dialog.h"
#include "session/media_control.h"
#include "signalling/operations.h"

namespace sipua {
namespace {

bool send_hold(line& ln) {
    if (!ln.call || !phone_reinvite(*ln.call, reinvite_mode::hold))
        return false;
    ln.call->pending_type = pending_role::held;
    return true;
}

int has_been_answered(const call& c) {
    return match_if(c.pending_type != pending_role::waiting);
}

ct_session* refer_first_held(line& ln, std::string_view target, std::string_view replaces) {
    call* held = first_held_call(ln);
    if (!held)
        return nullptr;
    std::unique_ptr<call> referred = klist_take(ln.pending, held);
    if (!phone_refer(*referred, target, replaces)) {
        klist_push(ln.pending, std::move(referred));
        return nullptr;
    }
    ct_session& session = ct_session_create(ln, ct_side::transferring);
    session.first_call = std::move(referred);
    return &session;
}

} // namespace

void take_dial_string(line& ln) {
    ln.dial = ln.last_input;
    if (!gi_pound_key_as_digit && !has_several_identities() && ln.dial.size() > 1)
        ln.dial = cut(ln.dial, ln.dial.rfind('#'));
}

invite_result call_dialled_number(line& ln) {
    const invite_result result = phone_invite(ln, ln.dial);
    // The mark of an anonymous call is no part of the number to show, to bill or to transfer to.
    if (ln.dial.starts_with('_'))
        ln.dial.front() = ' ';
    if (result == invite_result::sent)
        ln.call->dialled = ln.dial;
    return result;
}

bool place_call(line& ln) {
    const invite_result result = call_dialled_number(ln);
    if (result == invite_result::sent)
        return true;
    report_call_not_placed(ln, result == invite_result::no_account);
    return false;
}

void restart_dialling(line& ln) {
    defer(ln, line_hook_off_timer);
    defer(ln, line_hook_on_timer);
}

bool hold_current_call(line& ln) {
    return send_hold(ln) && klist_push_back(ln.pending, std::move(ln.call));
}

bool hold_current_call_for_transfer(line& ln) {
    return send_hold(ln) && klist_push(ln.pending, std::move(ln.call));
}

bool take_back(line& ln, std::unique_ptr<call> taken) {
    if (!taken)
        return false;
    if (taken->pending_type == pending_role::waiting) {
        phone_connect(*taken);
    } else if (!phone_reinvite(*taken, reinvite_mode::resume)) {
        // Its session has gone with the media process, and it would ring the telephone for ever.
        if (taken->session_id == no_media_session)
            phone_bye(std::move(taken));
        else
            klist_push(ln.pending, std::move(taken));
        return false;
    }
    ln.call = std::move(taken);
    return true;
}

std::unique_ptr<call> take_ended_call(line& ln) {
    return klist_remove_get(ln.pending, true, call_ended_cmp);
}

call* first_held_call(const line& ln) {
    return klist_search_ex(ln.pending, has_been_answered);
}

std::string escaped_replaces(const osip_dialog_t& dialog) {
    return uri_escape(dialog_replaces_value(dialog));
}

bool transfer_blindly(line& ln) {
    return refer_first_held(ln, ln.dial, {}) != nullptr;
}

bool transfer_attended(line& ln, std::string_view target) {
    if (!ln.call || !ln.call->dialog)
        return false;
    ct_session* session = refer_first_held(ln, target, escaped_replaces(*ln.call->dialog));
    if (!session)
        return false;
    // The call lasts until the transfer is over, and must not overhear the line's next one.
    phone_disable_media(*ln.call);
    session->second_call = std::move(ln.call);
    return true;
}

} // namespace sipua
