#include <gtest/gtest.h>

#include "model/search.h"
#include "phone_config.h"
#include "signalling/callback.h"
#include "signalling/sipmsg.h"
#include "signalling/transactions.h"
#include "support/temp_root.h"

namespace sipua {
namespace {

TEST(send_path, a_request_that_cannot_be_queued_ends_its_transaction) {
    const temp_root root;
    root.write("/etc/syscfg", "SIP_GROUP_NUM=1\nSIP_CONTACT0_GROUP=0\n"
                              "SIP_CONTACT0_DIAL_DIGITS=101\nSIP_CONTACT0_SERVER=127.0.0.1\n");
    const settings_source source = std::exchange(gi_syscfg_type, settings_source::store);
    auto adapter = std::make_unique<app>();
    phone& ph = adapter->phone;
    ASSERT_TRUE(phone_init(ph));
    ASSERT_TRUE(phone_set_config_from_syscfg(ph));
    gi_syscfg_type = source;
    ph.client_address = "127.0.0.1:5060";

    // No SIP socket is open, so the datagram has nowhere to go.
    ASSERT_NE(phone_send_request(ph, build_options_msg(first_number(*phone_accounts(ph).at(0)))),
              nullptr);
    osip_nict_execute(ph.stack.get());
    EXPECT_EQ(ph.finished.size(), 1U);
}

} // namespace
} // namespace sipua
