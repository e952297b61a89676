/*
 * Feeds settings to the loader, from a settings file or an options record, and checks the phone,
 * accounts and lines that result, along with the globals set on the way. The fixture writes the
 * file under a temporary root, builds a new app for each load and hands out references into it, so
 * a result is valid only until the next load. The globals outlive both a load and a test: the
 * fixture copies them when it is built and puts them back when it is destroyed.
 */
#include "phone_config.h"

#include <gtest/gtest.h>

#include <tuple>

#include "model/search.h"
#include "platform/paths.h"
#include "support/temp_root.h"

namespace sipua {
namespace {

// One group with one line and one account; a key given again later wins.
constexpr const char* one_account =
    "SIP_GROUP_NUM=1\nSIP_CONTACT0_GROUP=0\nSIP_CONTACT0_DIAL_DIGITS=101\n"
    "SIP_CONTACT0_SERVER=sip.test\n";

// The globals that the loader sets, or that the tests set for it.
auto globals() {
    // std::tie gives references, so assigning a tuple of values to the result writes every global
    // listed here.
    return std::tie(gi_syscfg_type, gi_dtmf_pt, gi_outband_dtmf_type, gi_pound_key_as_digit,
                    gi_virtual_rb_tone, gi_is_waiting, gi_t38, gi_p2p, gi_is_stun, gi_no_keepalive,
                    gi_no_ui);
}

// Deduces a tuple of plain values from the references, so later changes to the globals do not
// reach the copy.
auto values_of(auto globals) {
    return std::apply([](const auto&... value) { return std::tuple(value...); }, globals);
}

struct phone_config_test : testing::Test {
    // This also runs after a failed ASSERT, so what one test loads does not leak into the next.
    ~phone_config_test() override { globals() = saved; }

    const phone& load(const std::string& settings) {
        gi_syscfg_type = settings_source::store;
        // The settings follow one_account, so a test can override a base key by giving it again.
        root.write("/etc/syscfg", one_account + settings);
        // Replacing the app destroys the previous one, and references from an earlier load dangle
        // from here on.
        loaded = std::make_unique<app>();
        EXPECT_TRUE(phone_set_config_from_syscfg(loaded->phone));
        return loaded->phone;
    }

    // One account and the single line of --no-ui, which needs no socket.
    const phone& load_options(app_config config) {
        gi_no_ui = true;
        config.server = "sip.test";
        config.mg_format = "/tmp/mg0";
        config.numbers[0].number = "101";
        loaded = std::make_unique<app>();
        EXPECT_TRUE(phone_set_config(loaded->phone, config));
        return loaded->phone;
    }

    const alias& account_of(const std::string& settings) {
        const auto accounts = phone_accounts(load(settings));
        EXPECT_EQ(accounts.size(), 1U);
        return *accounts.front();
    }

    // Copied before the test body runs, while the globals still hold what they held before any
    // load.
    decltype(values_of(globals())) saved = values_of(globals());
    temp_root root;
    // Declared after root and so destroyed before it: the app is gone when the temporary root
    // goes.
    std::unique_ptr<app> loaded;
};

TEST_F(phone_config_test, keys_for_the_keypad_and_the_keys_sent_in_a_call) {
    // Payload type 90 lies below the dynamic range, which starts at 96, and comes out as 96. The
    // 120 of the second load is within it and is kept.
    EXPECT_TRUE(load("DTMF_PAYLOAD_TYPE=90\nSIP_OUTBAND_DTMF_TYPE=2\nPOUND_KEY_AS_DIGIT=1\n"
                     "SIP_VIRTUAL_RB_TONE=1\nSIP_MWI=1\n")
                    .mwi);
    EXPECT_EQ(gi_dtmf_pt, 96);
    EXPECT_EQ(gi_outband_dtmf_type, dtmf_info_signal);
    EXPECT_TRUE(gi_pound_key_as_digit);
    EXPECT_TRUE(gi_virtual_rb_tone);

    // The first load left gi_virtual_rb_tone true, for example, which could pass for a result of
    // the second.
    globals() = saved;
    EXPECT_FALSE(load("DTMF_PAYLOAD_TYPE=120\nINBAND_DTMF=1\nSIP_OUTBAND_DTMF_TYPE=2\n"
                      "SIP_VIRTUAL_RB_TONE=yes\nSIP_MWI=0\n")
                     .mwi);
    EXPECT_EQ(gi_dtmf_pt, 120);
    // INBAND_DTMF=1 wins over the outband type 2, which on its own gave dtmf_info_signal above.
    EXPECT_EQ(gi_outband_dtmf_type, dtmf_in_band);
    EXPECT_FALSE(gi_virtual_rb_tone);
}

TEST_F(phone_config_test, an_account_has_its_own_keys_and_else_the_defaults) {
    // The empty server key cancels sip.test from one_account, so the registrar comes from the
    // proxy key. It keeps the port, while the home domain drops it.
    const alias& given =
        account_of("SIP_CONTACT0_SERVER=\nSIP_CONTACT0_PROXY=proxy.test:5070\n"
                   "SIP_CONTACT0_OUTBOUND_PROXY=10.0.0.1\nSIP_CONTACT0_FORWARD_TYPE=2\n"
                   "SIP_CONTACT0_FORWARD_NUMBER=200\nSIP_CONTACT0_EXPIRED=60\n"
                   "SIP_CONTACT0_SUBSCRIBE_EXPIRED=600\nSIP_CONTACT0_CALL_WAIT=\n");
    EXPECT_EQ(given.registrar + " " + given.home_domain + " " + given.s_outbound_proxy,
              "proxy.test:5070 proxy.test 10.0.0.1");
    EXPECT_EQ(given.forward_type, forwarding::busy);
    EXPECT_EQ(given.forward_target, "200");
    EXPECT_EQ(given.configured_expires, 60s);
    EXPECT_EQ(given.subscription_expires, 600s);
    EXPECT_FALSE(given.call_waiting);

    // An account without a call-wait key takes this global, so with false here only the key itself
    // can turn waiting on in the last check.
    gi_is_waiting = false;
    const alias& defaults =
        account_of("SIP_CONTACT0_HOME_DOMAIN=home.test\nSIP_CONTACT0_SUBSCRIBE_EXPIRED=0\n");
    EXPECT_EQ(defaults.registrar + " " + defaults.proxy + " " + defaults.home_domain,
              "sip.test sip.test home.test");
    EXPECT_EQ(defaults.forward_type, forwarding::off);
    EXPECT_EQ(defaults.configured_expires, 300s);
    EXPECT_EQ(defaults.subscription_expires, 3600s);
    EXPECT_FALSE(defaults.call_waiting);
    EXPECT_TRUE(account_of("SIP_CONTACT0_CALL_WAIT=1\n").call_waiting);
}

TEST_F(phone_config_test, a_line_has_the_paths_given_or_else_the_built_in_ones) {
    gi_t38 = true;
    const auto lines = phone_lines(load("SIP_LINE1_GROUP=0\nSIP_LINE2_GROUP=0\n"
                                        "SIP_LINE0_MG=10.0.0.2:6221\nSIP_LINE0_UI=/run/ui%d\n"
                                        "SIP_LINE0_UI_CLI=/run/cli\n"));
    ASSERT_EQ(lines.size(), 3U);
    const line& given = *lines[0];
    // The %d stays in the path as written; no line number replaces it at this stage.
    EXPECT_EQ(given.mg_address + " " + given.ui_address + " " + given.ui_local_path,
              "10.0.0.2:6221 /run/ui%d /run/cli");
    const line& built_in = *lines[2];
    // Ids count from 1 but the built-in paths from 0, so the third line has id 3 and paths ending
    // in 2.
    EXPECT_EQ(built_in.id, 3);
    EXPECT_EQ(built_in.mg_address, ata_path("/tmp/mg2"));
    EXPECT_EQ(built_in.ui_address, ata_path("/tmp/.ippui2"));
    EXPECT_EQ(built_in.ui_local_path, ata_path("/tmp/.ippui_cli2"));
    // The global is on, yet the third line has no T.38: only the first two get it.
    EXPECT_EQ(std::tuple(lines[0]->t38, lines[1]->t38, lines[2]->t38),
              std::tuple(true, true, false));
}

TEST_F(phone_config_test, a_negative_subscription_expiry_gives_the_default) {
    EXPECT_EQ(account_of("SIP_CONTACT0_SUBSCRIBE_EXPIRED=-5\n").subscription_expires, 3600s);
    app_config config;
    config.subscribe_expires = "-5";
    EXPECT_EQ(phone_accounts(load_options(config)).front()->subscription_expires, 3600s);
}

TEST_F(phone_config_test, a_local_port_that_is_not_a_port_keeps_5060) {
    // 70000 exceeds the 16-bit port range, -1 and 0 are not usable ports, and the last is no
    // number. Each goes through both the file and the options.
    for (const char* port : {"70000", "-1", "0", "sip"}) {
        EXPECT_EQ(load(strfmt("SIP_LOCAL_PORT=%s\n", port)).sip_port, 5060) << port;
        app_config config;
        config.local_port = port;
        EXPECT_EQ(load_options(config).sip_port, 5060) << port;
    }
    // A good port is taken, which shows that the key is read at all.
    EXPECT_EQ(load("SIP_LOCAL_PORT=5062\n").sip_port, 5062);
}

TEST_F(phone_config_test, peer_to_peer_without_any_group_makes_no_pseudo_account) {
    // load() would put one_account and its contact in front, so this test writes the file itself.
    gi_syscfg_type = settings_source::store;
    root.write("/etc/syscfg", "SIP_GROUP_NUM=0\nSIP_P2P_ENABLE=1\n");
    loaded = std::make_unique<app>();
    ASSERT_TRUE(phone_set_config_from_syscfg(loaded->phone));
    EXPECT_TRUE(loaded->phone.groups.empty());
    EXPECT_EQ(gi_p2p, p2p_mode::allowed);
}

} // namespace
} // namespace sipua
