#include <gtest/gtest.h>

#include "configured_phone.h"
#include "model/search.h"
#include "signalling/sipmsg.h"
#include "signalling/transactions.h"

namespace sipua {
namespace {

TEST(send_path, a_request_that_cannot_be_queued_ends_its_transaction) {
    const temp_root root;
    const auto adapter =
        configured_app(root, "SIP_GROUP_NUM=1\nSIP_CONTACT0_GROUP=0\n"
                             "SIP_CONTACT0_DIAL_DIGITS=101\nSIP_CONTACT0_SERVER=127.0.0.1\n");
    phone& ph = adapter->phone;
    ph.client_address = "127.0.0.1:5060";

    // No SIP socket is open, so the datagram has nowhere to go.
    ASSERT_NE(phone_send_request(ph, build_options_msg(first_number(*phone_accounts(ph).at(0)))),
              nullptr);
    osip_nict_execute(ph.stack.get());
    EXPECT_EQ(ph.finished.size(), 1U);
}

} // namespace
} // namespace sipua
