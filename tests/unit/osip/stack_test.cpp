#include <gtest/gtest.h>

#include <utility>

#include "osip/stack.h"
#include "osip/wire.h"

namespace sipua {
namespace {

using namespace std::chrono_literals;

sip_event options() {
    return parse_sip_datagram("OPTIONS sip:a@host SIP/2.0\r\n"
                              "Via: SIP/2.0/UDP peer;branch=z9hG4bK7\r\n"
                              "From: <sip:b@host>;tag=1\r\nTo: <sip:a@host>\r\n"
                              "Call-ID: 7\r\nCSeq: 1 OPTIONS\r\n\r\n");
}

sip_message answer() {
    const sip_event event =
        parse_sip_datagram("SIP/2.0 200 OK\r\n"
                           "Via: SIP/2.0/UDP peer;branch=z9hG4bK7\r\n"
                           "From: <sip:b@host>;tag=1\r\nTo: <sip:a@host>;tag=2\r\n"
                           "Call-ID: 7\r\nCSeq: 1 OPTIONS\r\n\r\n");
    return sip_message(std::exchange(event->sip, nullptr));
}

// The loop must not sleep on an event that is queued after the stack has run over its transaction,
// later in the same pass, nor spin once the stack has taken every event.
TEST(stack, waits_only_while_no_event_is_queued) {
    const sip_stack stack = make_stack();
    osip_transaction_t* transaction = start_server_transaction(*stack, options());
    ASSERT_TRUE(transaction);
    EXPECT_EQ(stack_timeout(*stack), 0ms);
    osip_transaction_loop(*stack);
    EXPECT_GT(stack_timeout(*stack), 0ms);

    // A copy of the request that comes again is the transaction's.
    EXPECT_FALSE(deliver_to_transaction(*stack, options()));
    EXPECT_EQ(stack_timeout(*stack), 0ms);
    osip_transaction_loop(*stack);
    EXPECT_GT(stack_timeout(*stack), 0ms);

    ASSERT_TRUE(queue_message(*transaction, answer()));
    EXPECT_EQ(stack_timeout(*stack), 0ms);
}

} // namespace
} // namespace sipua
