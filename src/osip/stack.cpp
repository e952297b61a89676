#include "osip/stack.h"

#include <algorithm>
#include <array>

#include "config/settings.h"
#include "kit/log.h"
#include "osip/wire.h"

namespace sipua {
namespace {

std::optional<timeval> step_time;

// When the earliest timer of the stack's transactions falls due, as the last look found it.
time_point timers_due_at = time_point::min();

// Whether an event was given to a transaction since the stack last began to run them. Until one
// is, every queue is empty: a run takes each transaction's events until none is left.
bool queued_since_run = false;

timeval timeval_of(time_point time) {
    const auto since = time.time_since_epoch();
    const auto whole = std::chrono::duration_cast<seconds>(since);
    return {static_cast<time_t>(whole.count()),
            static_cast<suseconds_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(since - whole).count())};
}

// The stack reads the clock for every transaction and timer it looks at. While it goes through all
// of them, the time at the start serves for each.
struct one_reading_of_the_clock {
    one_reading_of_the_clock() { step_time = timeval_of(taken); }
    ~one_reading_of_the_clock() { step_time.reset(); }
    one_reading_of_the_clock(const one_reading_of_the_clock&) = delete;
    one_reading_of_the_clock& operator=(const one_reading_of_the_clock&) = delete;

    const time_point taken = monotonic_now();
};

std::array<osip_list_t*, 4> transaction_lists(osip_t& stack) {
    return {&stack.osip_ict_transactions, &stack.osip_nict_transactions,
            &stack.osip_ist_transactions, &stack.osip_nist_transactions};
}

// What the library calls a timer's start is its deadline.
void restart_timer(int& length, timeval& deadline, milliseconds wanted) {
    length = static_cast<int>(wanted.count());
    osip_gettimeofday(&deadline, nullptr);
    add_gettimeofday(&deadline, length);
}

// We own no socket in the library's sense, so that field is free to keep timer E's interval in.
int& timer_e_interval(osip_transaction_t& transaction) {
    return transaction.in_socket;
}

void apply_timer_settings(osip_transaction_t& transaction) {
    if (osip_ict_t* ict = transaction.ict_context) {
        restart_timer(ict->timer_a_length, ict->timer_a_start, retransmit_t1);
        restart_timer(ict->timer_b_length, ict->timer_b_start, invite_ts_exp);
    } else if (osip_nict_t* nict = transaction.nict_context) {
        restart_timer(nict->timer_e_length, nict->timer_e_start, retransmit_t1);
        restart_timer(nict->timer_f_length, nict->timer_f_start, non_invite_ts_exp);
        timer_e_interval(transaction) = nict->timer_e_length;
    } else if (osip_ist_t* ist = transaction.ist_context; ist && ist->timer_g_length > 0) {
        ist->timer_g_length = static_cast<int>(retransmit_t1.count());
    }
}

} // namespace

sip_stack make_stack() {
    auto stack = make_with<sip_stack>(osip_init);
    sip_parser_start();
    return stack;
}

void release_stack(osip_t* stack) {
    for (const osip_list_t* list : transaction_lists(*stack)) {
        for (auto* transaction : items_of<osip_transaction_t>(*list))
            osip_transaction_free(transaction);
    }
    osip_release(stack);
}

void osip_transaction_loop(osip_t& stack) {
    queued_since_run = false;
    osip_ict_execute(&stack);
    osip_nict_execute(&stack);
    osip_ist_execute(&stack);
    osip_nist_execute(&stack);
}

void stack_run_timers(osip_t& stack) {
    // Going through every transaction is in vain before the earliest of their timers is due, and
    // a pass under load mostly ends sooner. Transactions made since then have timers further off.
    // The stack fires a timer within the millisecond that it is due, and so must we.
    if (monotonic_now() + 1ms <= timers_due_at)
        return;
    const one_reading_of_the_clock now;
    osip_timers_ict_execute(&stack);
    osip_timers_ist_execute(&stack);
    osip_timers_nict_execute(&stack);
    osip_timers_nist_execute(&stack);
    queued_since_run = true;
}

milliseconds stack_timeout(osip_t& stack) {
    const one_reading_of_the_clock now;
    timeval wait{};
    const auto has_events = [](const osip_list_t* list) {
        return any_item<osip_transaction_t>(*list, has_queued_events);
    };
    // An event queued during this pass on a transaction that the pass has already run over would
    // otherwise wait for whatever wakes the loop next.
    if (!queued_since_run || std::ranges::none_of(transaction_lists(stack), has_events))
        osip_timers_gettimeout(&stack, &wait);
    LOG("osip timeout = %ld:%ld", static_cast<long>(wait.tv_sec), static_cast<long>(wait.tv_usec));
    const auto until = seconds(wait.tv_sec) + std::chrono::microseconds(wait.tv_usec);
    timers_due_at = now.taken + until;
    // Cut to whole milliseconds: the stack's timers fire within the millisecond that they are due.
    // In chrono's 64 bits: a year of milliseconds is beyond a 32-bit time_t.
    return std::chrono::duration_cast<milliseconds>(until);
}

osip_transaction_t* start_client_transaction(osip_t& stack, sip_message request) {
    const osip_fsm_type_t kind = is_request(*request, "INVITE") ? ICT : NICT;
    osip_transaction_t* transaction = nullptr;
    if (osip_transaction_init(&transaction, kind, &stack, request.get()) != OSIP_SUCCESS) {
        LOG("transaction init error!");
        return nullptr;
    }
    apply_timer_settings(*transaction);
    if (!queue_message(*transaction, std::move(request))) {
        osip_transaction_free(transaction);
        return nullptr;
    }
    return transaction;
}

osip_transaction_t* start_server_transaction(osip_t& stack, sip_event request) {
    osip_transaction_t* transaction = osip_create_transaction(&stack, request.get());
    if (transaction) {
        apply_timer_settings(*transaction);
        osip_transaction_add_event(transaction, request.release());
        queued_since_run = true;
    }
    return transaction;
}

sip_event deliver_to_transaction(osip_t& stack, sip_event event) {
    osip_event_t* offered = event.release();
    if (osip_find_transaction_and_add_event(&stack, offered) != 0)
        return sip_event(offered);
    queued_since_run = true;
    return nullptr;
}

bool queue_message(osip_transaction_t& transaction, sip_message message) {
    osip_event_t* event = osip_new_outgoing_sipmessage(message.get());
    if (!event) {
        LOG("Error:\n%s", message_text(*message).c_str());
        return false;
    }
    event->sip = message.release();
    osip_transaction_add_event(&transaction, event);
    queued_since_run = true;
    return true;
}

bool has_queued_events(const osip_transaction_t& transaction) {
    return osip_fifo_size(transaction.transactionff) > 0;
}

void run_queued_events(osip_transaction_t& transaction) {
    while (void* event = osip_fifo_tryget(transaction.transactionff))
        osip_transaction_execute(&transaction, static_cast<osip_event_t*>(event));
}

int last_status(const osip_transaction_t& transaction) {
    return transaction.last_response ? transaction.last_response->status_code : 0;
}

void pace_retransmission(osip_transaction_t& transaction) {
    if (transaction.state != NICT_TRYING)
        return;
    osip_nict_t& nict = *transaction.nict_context;
    const milliseconds doubled(2 * timer_e_interval(transaction));
    restart_timer(nict.timer_e_length, nict.timer_e_start, std::min(doubled, retransmit_t2));
    timer_e_interval(transaction) = nict.timer_e_length;
}

size_t server_transaction_count(const osip_t& stack) {
    return osip_list_size(&stack.osip_ist_transactions) +
           osip_list_size(&stack.osip_nist_transactions);
}

std::vector<osip_transaction_t*> server_transactions(const osip_t& stack) {
    std::vector<osip_transaction_t*> all;
    const auto id = &osip_transaction_t::transactionid;
    std::ranges::merge(items_of<osip_transaction_t>(stack.osip_ist_transactions),
                       items_of<osip_transaction_t>(stack.osip_nist_transactions),
                       std::back_inserter(all), {}, id, id);
    return all;
}

void abandon_transaction(osip_transaction_t& transaction) {
    // The kill callbacks are numbered like the four kinds of transaction.
    const int kind = transaction.ctx_type;
    static_cast<osip_t*>(transaction.config)->kill_callbacks[kind](kind, &transaction);
}

ended_transaction::ended_transaction(osip_transaction_t& transaction) : owned(&transaction) {
    osip_remove_transaction(static_cast<osip_t*>(transaction.config), &transaction);
    transaction.reserved6 = this;
}

bool has_ended(const osip_transaction_t& transaction) {
    return transaction.reserved6 != nullptr;
}

} // namespace sipua

// The library's own clock, CLOCK_MONOTONIC, unless a step of the loop has read it already.
extern "C" int osip_gettimeofday(timeval* now, void*) {
    *now = sipua::step_time ? *sipua::step_time : sipua::timeval_of(monotonic_now());
    return 0;
}
