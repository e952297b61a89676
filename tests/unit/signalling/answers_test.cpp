#include <gtest/gtest.h>

#include "configured_phone.h"
#include "model/search.h"
#include "signalling/operations.h"
#include "support/captured_log.h"

namespace sipua {
namespace {

// A call that still waits for our answer, with no INVITE transaction to give it on.
TEST(answers, a_call_without_its_invite_is_not_answered) {
    const temp_root root;
    const auto adapter = configured_app(root, "SIP_GROUP_NUM=1\nSIP_LINE0_GROUP=0\n"
                                              "SIP_CONTACT0_GROUP=0\nSIP_CONTACT0_DIAL_DIGITS=101\n"
                                              "SIP_CONTACT0_SERVER=127.0.0.1\n");
    line& ln = *phone_lines(adapter->phone).at(0);
    ln.call = call_create(ln);
    call& ringing = *ln.call;
    ringing.stage = call_stage::alerting;
    ASSERT_TRUE(call_awaits_our_answer(ringing));

    const std::string said = log_of([&] {
        phone_terminate(ringing);
        phone_unanswer(ringing, status::busy_here);
        phone_connect(ringing);
    });
    EXPECT_EQ(occurrences(said, "the call has no INVITE to answer!"), 2U) << said;
    EXPECT_EQ(occurrences(said, "Sending Message"), 0U);
}

} // namespace
} // namespace sipua
