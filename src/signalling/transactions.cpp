#include "signalling/transactions.h"

#include "kit/log.h"
#include "model/search.h"
#include "signalling/sipmsg.h"

namespace sipua {
namespace {

constexpr milliseconds unanswered_lifetime = 32s;

// Server transactions that belong to no call; more come only from a flood.
constexpr size_t max_loose_transactions = 128;

call* owning_call(const osip_transaction_t& transaction) {
    const bool is_invite = transaction.ctx_type == IST || transaction.ctx_type == ICT;
    return is_invite ? phone_find_call_by_inv_trans(phone_of(transaction), transaction) : nullptr;
}

// The library stops timer B at any provisional response, but a mere 100 promises nothing.
int invite_deadline(osip_transaction_t& transaction) {
    const call* placed = owning_call(transaction);
    if (transaction.state != ICT_PROCEEDING || has_queued_events(transaction) ||
        (placed && placed->stage != call_stage::calling))
        return timer_again;
    abandon_transaction(transaction);
    return timer_done;
}

// The library never ends a server transaction that is left unanswered.
int answer_deadline(osip_transaction_t& transaction) {
    if (status::is_final(last_status(transaction)))
        return timer_done;
    if (has_queued_events(transaction) || owning_call(transaction))
        return timer_again;
    abandon_transaction(transaction);
    return timer_done;
}

void limit_loose_transactions(const phone& ph) {
    if (server_transaction_count(*ph.stack) <= max_loose_transactions)
        return;
    std::vector<osip_transaction_t*> loose = server_transactions(*ph.stack);
    std::erase_if(loose, [](const auto* each) { return owning_call(*each) != nullptr; });
    size_t kept = loose.size();
    for (osip_transaction_t* oldest : loose) {
        if (kept <= max_loose_transactions)
            return;
        if (!has_queued_events(*oldest)) {
            phone_finish_transaction(*oldest);
            --kept;
        }
    }
}

} // namespace

phone& phone_of(const osip_transaction_t& transaction) {
    return static_cast<app*>(transaction.your_instance)->phone;
}

osip_transaction_t* phone_send_request(phone& ph, sip_message request) {
    osip_transaction_t* transaction =
        request ? start_client_transaction(*ph.stack, std::move(request)) : nullptr;
    if (!transaction)
        return nullptr;
    transaction->your_instance = &app_of(ph);
    if (transaction->ctx_type == ICT)
        phone_restart_deadline(*transaction);
    return transaction;
}

void phone_accept_request(phone& ph, sip_event request) {
    osip_transaction_t* transaction = start_server_transaction(*ph.stack, std::move(request));
    if (!transaction)
        return;
    transaction->your_instance = &app_of(ph);
    ktimer_set(timers_of(ph), unanswered_lifetime, answer_deadline, *transaction);
    limit_loose_transactions(ph);
}

void phone_send_response(osip_transaction_t& transaction, sip_message response) {
    if (!queue_message(transaction, std::move(response)))
        LOG("something wrong!");
}

void phone_send_status(osip_transaction_t& transaction, int code) {
    sip_message response =
        build_response_msg(*transaction.orig_request, phone_of(transaction), code);
    ensure_to_tag(*response);
    phone_send_response(transaction, std::move(response));
}

void phone_restart_deadline(osip_transaction_t& invite) {
    ktimer_rearm(timers_of(phone_of(invite)), invite_ts_exp, invite_deadline, invite);
}

void phone_finish_transaction(osip_transaction_t& transaction) {
    if (has_ended(transaction))
        return;
    phone& ph = phone_of(transaction);
    ktimer_forget(timers_of(ph), &transaction);
    phone_forget_transaction(ph, transaction);
    klist_push_back(ph.finished, std::make_unique<ended_transaction>(transaction));
}

void phone_trans_remove(phone& ph) {
    klist_pop(ph.finished);
}

} // namespace sipua
