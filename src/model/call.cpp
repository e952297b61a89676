#include "model/call.h"

#include "kit/log.h"
#include "model/link.h"
#include "model/phone.h"

namespace sipua {
namespace {

constexpr size_t longest_display_name = 255;

const osip_to_t* remote_party(const call& c) {
    return c.dialog ? c.dialog->remote_uri : nullptr;
}

int transaction_match(const call& c, const osip_transaction_t* ours,
                      const osip_transaction_t& transaction) {
    if (ours != &transaction)
        return match_if(false);
    LOG("match a call %p to %p", static_cast<const void*>(&c),
        static_cast<const void*>(&transaction));
    return match_if(true);
}

std::string call_id_of(const call& c) {
    return c.dialog ? text_of(c.dialog->call_id) : "";
}

} // namespace

call::call(line& owner) : obj_header(type, &owner) {}

call::~call() {
    line& ln = line_of(*this);
    call_drop_media(*this);
    ktimer_forget(timers_of(*this), this);
    for (ct_session& session : ln.ct_sessions)
        ct_session_forget_call(session, *this);
    if (contact)
        --contact->i_call;
    if (of_line)
        ln.rpid.clear();
}

std::unique_ptr<call> call_create(line& ln) {
    line_ui_cmd(ln, "T_OB_DTMF 0");
    return std::make_unique<call>(ln);
}

line& line_of(const call& c) {
    return owner_of<line>(c);
}

void call_use_number(call& c, contact& number) {
    c.alias = &alias_of(number);
    c.contact = &number;
    ++number.i_call;
}

alias* call_account(const call& c) {
    const line& ln = line_of(c);
    return c.alias ? c.alias : ln.alias ? ln.alias : get_registered_alias(group_of(ln));
}

contact* call_number(const call& c) {
    const alias* account = call_account(c);
    return c.contact ? c.contact : account ? &first_number(*account) : nullptr;
}

void call_mark_connected(call& c) {
    c.start_time = wall_clock();
    c.connected_at = monotonic_now();
}

int64_t call_duration(const call& c) {
    return c.connected_at ? (monotonic_now() - *c.connected_at) / 1s : 0;
}

void call_close_media(call& c) {
    LOG("call close media");
    phone_close_media(c);
}

void phone_close_media(call& c) {
    mg_close_session(line_of(c).mgcli.get(), c.session_id);
    c.session_id = no_media_session;
}

void call_drop_media(call& c) {
    if (c.session_id != no_media_session)
        phone_close_media(c);
}

std::string call_get_user_name(const call& c) {
    return blank_controls(user_of(remote_party(c)));
}

std::string call_get_display_name(const call& c) {
    const osip_to_t* party = remote_party(c);
    return blank_controls(cut(unq(party ? party->displayname : nullptr), longest_display_name));
}

int call_search_inv_trans_cmp(const call& c, const osip_transaction_t& transaction) {
    return transaction_match(c, c.inv_trans, transaction);
}

int call_search_reinv_trans_cmp(const call& c, const osip_transaction_t& transaction) {
    return transaction_match(c, c.reinv_trans, transaction);
}

int call_dialog_uas_cmp(const call& c, const osip_message_t& request) {
    return match_if(dialog_matches_as_uas(c.dialog.get(), request));
}

int call_dialog_uac_cmp(const call& c, const osip_message_t& response) {
    return match_if(dialog_matches_as_uac(c.dialog.get(), response));
}

int call_contact_cmp(const call& c, const contact& number) {
    return match_if(c.contact == &number);
}

int call_ended_cmp(const call& c, bool ended_by_peer) {
    return match_if(c.ended_by_peer == ended_by_peer);
}

int call_cmp(const call& c, const call& other) {
    return order_of(call_id_of(c), call_id_of(other));
}

} // namespace sipua
