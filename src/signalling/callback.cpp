#include "signalling/callback.h"

#include "kit/log.h"
#include "osip/wire.h"
#include "signalling/call_answers.h"
#include "signalling/invite.h"
#include "signalling/next_hop.h"
#include "signalling/registration.h"
#include "signalling/requests.h"
#include "signalling/resend.h"
#include "signalling/subscription.h"
#include "signalling/transactions.h"
#include "signalling/transport.h"

namespace sipua {
namespace {

int send_msg(osip_transaction_t* transaction, osip_message_t* message, char* host, int port, int) {
    phone& ph = phone_of(*transaction);
    const auto hop = sipmsg_get_destination(*message, {text_of(host), static_cast<uint16_t>(port)});
    if (!hop) {
        LOG("get destination error!");
        return -1;
    }
    const std::string text = osip_message_to_str_route(*hop->message, gi_disable_route_field);
    if (text.empty())
        return -1;
    LOG("Sending Message to %s:%d:\n%s\n", hop->to.host.c_str(), hop->to.port, text.c_str());
    if (!msg_send(ph, text, hop->to))
        return -1;
    if (transaction->ctx_type == IST)
        resend_note_response(ph, *message, text, hop->to);
    pace_retransmission(*transaction);
    return 0;
}

void nict_status_2xx_received(osip_transaction_t& transaction, osip_message_t& response) {
    const std::string method = method_of(*transaction.orig_request);
    if (method == "REGISTER" && response.status_code == status::ok)
        register_accepted(transaction, response);
    else if (method == "SUBSCRIBE" && response.status_code == status::ok)
        subscribe_accepted(transaction, response);
    else if (method == "REFER")
        refer_answered(transaction, true);
}

void nict_status_4xx_received(osip_transaction_t& transaction, osip_message_t& response) {
    const std::string method = method_of(*transaction.orig_request);
    if (method == "REGISTER")
        register_refused(transaction, response);
    else if (method == "SUBSCRIBE")
        subscribe_refused(transaction, response);
    else if (method == "REFER")
        refer_answered(transaction, false);
    else if (method == "BYE" && status::is_challenge(response.status_code))
        bye_challenged(transaction, response);
}

void nict_status_err_received(osip_transaction_t& transaction, osip_message_t&) {
    if (is_request(*transaction.orig_request, "REFER"))
        refer_answered(transaction, false);
}

void client_transaction_ended(osip_transaction_t& transaction) {
    const std::string method = method_of(*transaction.orig_request);
    const int code = last_status(transaction);
    if (method == "REGISTER")
        register_ended(transaction);
    else if (method == "SUBSCRIBE")
        subscribe_ended(transaction);
    else if (method == "INVITE")
        invite_ended(transaction);
    else if (method == "REFER" && !status::is_success(code) && code < status::bad_request)
        refer_answered(transaction, false);
}

void kill_transaction(int kind, osip_transaction_t* transaction) {
    LOG("state=%d type=%d trans=%d", transaction->state, kind, transaction->transactionid);
    if (has_ended(*transaction))
        return;
    const bool is_client = transaction->ctx_type == ICT || transaction->ctx_type == NICT;
    if (transaction->orig_request && transaction->ctx_type == IST)
        invite_ended(*transaction);
    else if (transaction->orig_request && is_client)
        client_transaction_ended(*transaction);
    phone_finish_transaction(*transaction);
}

// The library goes on with a transaction's queued events even after we have finished it.
template <void (*Handler)(osip_transaction_t&, osip_message_t&)>
void deliver(int, osip_transaction_t* transaction, osip_message_t* message) {
    if (!has_ended(*transaction))
        Handler(*transaction, *message);
}

// clang-format off
constexpr std::pair<int, osip_message_cb_t> message_callbacks[] = {
    {OSIP_ICT_STATUS_1XX_RECEIVED,       deliver<ict_status_1xx_received>},
    {OSIP_ICT_STATUS_2XX_RECEIVED,       deliver<ict_status_2xx_received>},
    {OSIP_ICT_STATUS_3XX_RECEIVED,       deliver<ict_status_3xx_received>},
    {OSIP_ICT_STATUS_4XX_RECEIVED,       deliver<ict_status_4xx_received>},
    {OSIP_ICT_STATUS_5XX_RECEIVED,       deliver<ict_status_err_received>},
    {OSIP_ICT_STATUS_6XX_RECEIVED,       deliver<ict_status_err_received>},
    {OSIP_IST_INVITE_RECEIVED,           deliver<ist_invite_received>},
    {OSIP_NICT_STATUS_2XX_RECEIVED,      deliver<nict_status_2xx_received>},
    {OSIP_NICT_STATUS_4XX_RECEIVED,      deliver<nict_status_4xx_received>},
    {OSIP_NICT_STATUS_5XX_RECEIVED,      deliver<nict_status_err_received>},
    {OSIP_NICT_STATUS_6XX_RECEIVED,      deliver<nict_status_err_received>},
    {OSIP_NIST_BYE_RECEIVED,             deliver<nist_bye_received>},
    {OSIP_NIST_OPTIONS_RECEIVED,         deliver<nist_options_received>},
    {OSIP_NIST_INFO_RECEIVED,            deliver<nist_info_received>},
    {OSIP_NIST_CANCEL_RECEIVED,          deliver<nist_cancel_received>},
    {OSIP_NIST_NOTIFY_RECEIVED,          deliver<nist_notify_received>},
    {OSIP_NIST_UNKNOWN_REQUEST_RECEIVED, deliver<nist_unknown_request_received>},
};
// clang-format on

void phone_set_callback(osip_t& stack) {
    osip_set_cb_send_message(&stack, send_msg);
    for (int kind = 0; kind < OSIP_KILL_CALLBACK_COUNT; ++kind)
        osip_set_kill_transaction_callback(&stack, kind, kill_transaction);
    for (const auto& [kind, callback] : message_callbacks)
        osip_set_message_callback(&stack, kind, callback);
}

} // namespace

bool phone_init(phone& ph) {
    ph.stack = make_stack();
    if (ph.stack)
        phone_set_callback(*ph.stack);
    return ph.stack != nullptr;
}

} // namespace sipua
