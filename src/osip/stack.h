// The library's transaction layer, with our own values for its timers.
#pragma once

#include "osip/message.h"
#include "platform/clock.h"

namespace sipua {

// Frees the transactions that are still running, and the stack.
void release_stack(osip_t* stack);

using sip_stack = handle<osip_t, release_stack>;

sip_stack make_stack();

// Runs the queued events: INVITE client, non-INVITE client, INVITE server, non-INVITE server.
void osip_transaction_loop(osip_t& stack);

// Queues an event for every transaction timer that has expired.
void stack_run_timers(osip_t& stack);

// How long the stack can be left alone; 0 while it has events queued.
milliseconds stack_timeout(osip_t& stack);

// A client transaction with the request queued on it; null when it cannot be made.
osip_transaction_t* start_client_transaction(osip_t& stack, sip_message request);

// A server transaction with the event queued on it; null for an ACK or an unsound request.
osip_transaction_t* start_server_transaction(osip_t& stack, sip_event request);

// Gives the event to the transaction that it belongs to, or else back to the caller.
sip_event deliver_to_transaction(osip_t& stack, sip_event event);

bool queue_message(osip_transaction_t& transaction, sip_message message);
bool has_queued_events(const osip_transaction_t& transaction);

// Ahead of the main loop's turn. Not from a callback of the stack.
void run_queued_events(osip_transaction_t& transaction);

// The code of the last response sent or received; 0 before the first.
int last_status(const osip_transaction_t& transaction);

// For the send callback: lets timer E double up to our T2 instead of the library's.
void pace_retransmission(osip_transaction_t& transaction);

size_t server_transaction_count(const osip_t& stack);
// The oldest first.
std::vector<osip_transaction_t*> server_transactions(const osip_t& stack);

// Ends a transaction as the library would end one that timed out: through its kill callback.
void abandon_transaction(osip_transaction_t& transaction);

// A transaction that has left the stack. It is freed apart from that, because the library still
// touches it after the callback in which it ended.
struct ended_transaction {
    explicit ended_transaction(osip_transaction_t& transaction);

    handle<osip_transaction_t, osip_transaction_free2> owned;
};

bool has_ended(const osip_transaction_t& transaction);

} // namespace sipua
