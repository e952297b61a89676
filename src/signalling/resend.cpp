#include "signalling/resend.h"

#include "kit/log.h"
#include "model/search.h"
#include "osip/wire.h"
#include "session/media_control.h"
#include "signalling/sipmsg.h"
#include "signalling/transport.h"

namespace sipua {
namespace {

constexpr milliseconds success_interval = 500ms;
constexpr milliseconds success_lifetime = 10s;
constexpr milliseconds ringing_interval = 60s;
constexpr milliseconds ringing_margin = 10s; // before the call is given up as unanswered
constexpr milliseconds rerecv_lifetime = 10s;

invite_key key_of(const osip_message_t& message) {
    return {call_id_of(message), tag_of(message.from), tag_of(message.to), cseq_of(message)};
}

template <typename Record>
void send_stored(const Record& record) {
    LOG("Sending Message to %s:%d:\n%s\n", record.destination.host.c_str(), record.destination.port,
        record.text.c_str());
    transport_sendto(record.owner, record.text, record.destination);
}

void resend_msg_destroy(resend_msg& record) {
    LOG(RED("Destroy resend msg"));
    ktimer_forget(timers_of(record.owner), &record);
    klist_take(record.owner.resend_list, &record);
}

int transport_resend(resend_msg& record) {
    if (record.deadline < monotonic_now()) {
        LOG(RED("timeout!"));
        LOG("transport resend timeout!");
        resend_msg_destroy(record);
        LOG("Delete 1 resend message!");
        return timer_done;
    }
    send_stored(record);
    return timer_again;
}

int resend_msg_ack_cmp(const resend_msg& record, const invite_key& key) {
    return match_if(record.key == key);
}

// A CANCEL has no To tag, and a final response may have another than the 180 had.
int resend_msg_cancel_cmp(const resend_msg& record, invite_key key) {
    key.to_tag = record.key.to_tag;
    return match_if(record.status == status::ringing && record.key == key);
}

void stop_ringing(phone& ph, const invite_key& key) {
    while (resend_msg* record = klist_search_ex(ph.resend_list, key, resend_msg_cancel_cmp))
        resend_msg_destroy(*record);
}

// Sets up the media that had to wait for the ACK. True when nothing is left for the stack to do.
bool transport_process_ack(phone& ph, const osip_message_t& ack) {
    LOG("transport process ack");
    call* answered = phone_search_call_by_dialog_uas(ph, ack);
    const bool is_current = answered && is_current_call(*answered);
    const line_state state = answered ? line_of(*answered).state : LS_IDLE;
    // A call that was held meanwhile must find its channel ready, and a conference must stay mixed.
    const after_setup then =
        is_current && state != LS_LOCAL_CONF ? after_setup::enable : after_setup::keep_disabled;
    if (answered && answered->i_sdp_flag && gi_is_stun && state != LS_HELD) {
        phone_init_answered_media(*answered, then);
        if (is_current)
            return true;
    }
    if (!body_of(ack))
        return false;
    const received_sdp answer = get_sdp(ack);
    if (!answer.broken && !answer.description) {
        LOG("no sdp in message for ack!");
        return true;
    }
    if (answer.broken) {
        LOG("sdp errror!");
        return false;
    }
    LOG("%s", sdp_text(*answer.description).c_str());
    LOG("line=%p call=%p state=%d",
        answered ? static_cast<const void*>(&line_of(*answered)) : nullptr,
        answered ? static_cast<const void*>(line_of(*answered).call.get()) : nullptr,
        static_cast<int>(state));
    if (!answered) {
        LOG("can't find call!");
        return false;
    }
    if (!is_current)
        LOG("call is not current call");
    if (answered->i_sdp_flag)
        return is_current;
    answered->remote_sdp = answer.description;
    phone_init_media(*answered, sdp_role::offerer, then);
    return false;
}

bool process_ack(phone& ph, const osip_message_t& ack) {
    LOG("is ack!");
    bool taken = false;
    while (resend_msg* record = klist_search_ex(ph.resend_list, key_of(ack), resend_msg_ack_cmp)) {
        LOG("tag & cseq matched!");
        const bool was_answer = record->status == status::ok;
        resend_msg_destroy(*record);
        if (was_answer)
            taken = transport_process_ack(ph, ack);
    }
    return taken;
}

int rerecv_msg_expire(rerecv_msg& record) {
    LOG("find rerecv timeout item!");
    klist_take(record.owner.rerecv_list, &record);
    LOG("Delete 1 message!");
    return timer_done;
}

const rerecv_msg& store(phone& ph, const osip_message_t& message, const host_port& destination) {
    rerecv_msg record{ph, is_request(message, "ACK"), key_of(message),
                      osip_message_to_str_route(message, gi_disable_route_field), destination};
    rerecv_msg& stored = *klist_push(ph.rerecv_list, std::make_unique<rerecv_msg>(record));
    ktimer_set(timers_of(ph), rerecv_lifetime, rerecv_msg_expire, stored);
    return stored;
}

int rerecv_send(const rerecv_msg& record) {
    send_stored(record);
    return 0;
}

int rerecv_msg_inv_resp_cmp(const rerecv_msg& record, const invite_key& key) {
    return match_if(record.is_ack && record.key == key);
}

int rerecv_msg_inv_cmp(const rerecv_msg& record, const osip_message_t& invite) {
    return match_if(!record.is_ack && record.key == key_of(invite) &&
                    record.text == osip_message_to_str_route(invite, gi_disable_route_field));
}

} // namespace

void resend_note_response(phone& ph, const osip_message_t& response, const std::string& text,
                          const host_port& destination) {
    const int code = response.status_code;
    const invite_key key = key_of(response);
    if (status::is_final(code))
        stop_ringing(ph, key);
    const bool ringing = code == status::ringing;
    if (!ringing && !status::is_success(code))
        return;
    LOG("the message is INVITE");
    const milliseconds lifetime = ringing ? unanswer_exp - ringing_margin : success_lifetime;
    resend_msg record{ph, key, code, text, destination, monotonic_now() + lifetime};
    ktimer_set(timers_of(ph), ringing ? ringing_interval : success_interval, transport_resend,
               *klist_push(ph.resend_list, std::make_unique<resend_msg>(record)));
}

void rerecv_store_invite(phone& ph, const osip_message_t& invite) {
    store(ph, invite, {});
}

void rerecv_send_ack(phone& ph, const osip_message_t& ack, const host_port& destination) {
    rerecv_send(store(ph, ack, destination));
}

bool transport_resend_filter(phone& ph, const osip_message_t& message) {
    if (is_request(message, "CANCEL")) {
        LOG("is Cancel!");
        stop_ringing(ph, key_of(message));
    }
    return is_request(message, "ACK") && process_ack(ph, message);
}

bool transport_rerecv_filter(phone& ph, const osip_message_t& message) {
    if (method_of(message) != "INVITE")
        return false;
    if (message.status_code == 0) {
        LOG("is invite msg!");
        return klist_search_ex(ph.rerecv_list, message, rerecv_msg_inv_cmp) != nullptr;
    }
    LOG("is invite response");
    LOG("rerecv_list size = %zu", ph.rerecv_list.size());
    const rerecv_msg* ack =
        klist_search_ex(ph.rerecv_list, key_of(message), rerecv_msg_inv_resp_cmp);
    if (ack)
        rerecv_send(*ack);
    return ack != nullptr;
}

} // namespace sipua
