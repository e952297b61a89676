#include <gtest/gtest.h>

#include <algorithm>

#include "config/command_line.h"
#include "config/settings.h"
#include "platform/text.h"
#include "support/temp_root.h"

namespace sipua {
namespace {

std::optional<app_config> parse(std::string_view command_line) {
    std::vector<std::string> words{"sipua"};
    for (const std::string_view word : split(command_line, ' '))
        words.emplace_back(word);
    std::vector<char*> argv(words.size() + 1);
    std::ranges::transform(words, argv.begin(), [](std::string& word) { return word.data(); });
    return parse_cmd(static_cast<int>(words.size()), argv.data());
}

// The settings are global, so each is put back.
template <typename T>
T after_parsing(std::string_view command_line, T& setting) {
    const T initial = setting;
    parse(command_line);
    return std::exchange(setting, initial);
}

TEST(command_line, each_switch_turns_its_own_setting) {
    const std::pair<const char*, bool&> switches[] = {
        {"--nowait", gi_is_waiting},
        {"--spam", gi_spam_filter},
        {"--pkey", gi_pound_key_as_digit},
        {"--noalive", gi_no_keepalive},
        {"--update-systime", gi_update_system_time},
        {"--vrb", gi_virtual_rb_tone},
        {"--no-ui", gi_no_ui},
        {"--backup_svr", gi_backup_svr},
        {"--ignore_contact", gi_ignore_contact},
        {"--mul-svr", gi_mul_svr},
        {"--mul-num", gi_mul_num},
        {"--t38", gi_t38},
        {"--dnssrv-enable", gi_srv},
        {"--music-on-hold 0", gi_lc_music_on_hold},
        {"--dial-on-hold 0", gi_dial_on_hold},
        {"--dispatch", gi_dispatch},
        {"--reg_409_ignore", gi_ignore_reg_409},
        {"--alias-codec", gi_alias_codec},
        {"--pending-lbc", gi_pending_lbc},
        {"--login-logout", gi_login_logout},
        {"--link-test", gi_link_test},
        {"--early-media", gi_early_media},
        {"-r 0x10", gi_disable_route_field},
    };
    for (const auto& [option, setting] : switches) {
        const bool initial = setting;
        EXPECT_NE(after_parsing(option, setting), initial) << option;
    }
}

TEST(command_line, numbers_and_their_limits) {
    EXPECT_EQ(after_parsing("--dtmf 95", gi_dtmf_pt), 101);
    EXPECT_EQ(after_parsing("--dtmf 96", gi_dtmf_pt), 96);
    EXPECT_EQ(after_parsing("--rereg-inval 0", gi_register_retry_interval), 10s);
    EXPECT_EQ(after_parsing("--rereg-inval 1", gi_register_retry_interval), 1s);
    EXPECT_EQ(after_parsing("--tos 0270", gi_tos), 0xB8);
    // Read as strtoul reads them with a 32-bit long: a minus sign negates modulo 2^32.
    EXPECT_EQ(after_parsing("--tos -1", gi_tos), -1);
    EXPECT_EQ(after_parsing("--tos 0x100000000", gi_tos), -1);
    EXPECT_EQ(after_parsing("--tos -0xFFFFFF48", gi_tos), 0xB8);
    EXPECT_TRUE(after_parsing("-r -1", gi_disable_route_field));
    EXPECT_TRUE(after_parsing("-r -0x100000000", gi_disable_route_field));
    EXPECT_FALSE(after_parsing("-r none", gi_disable_route_field));
    EXPECT_EQ(after_parsing("--mode 7", gi_omode), 7);
    EXPECT_EQ(after_parsing("--ptime many", gi_ptime), 0);
    EXPECT_EQ(after_parsing("--auto-idle 1500", gi_auto_idle), 1500ms);
}

TEST(command_line, a_later_occurrence_does_not_take_back_what_mode_1_or_an_agent_switched_on) {
    // --pmode sets two settings, and each check puts back only the one it looks at.
    const auto restore = [mode = gi_pmode, star = gi_reg_send_star] {
        gi_pmode = mode;
        gi_reg_send_star = star;
    };
    EXPECT_TRUE(after_parsing("--pmode 1 --pmode 2", gi_reg_send_star));
    restore();
    EXPECT_FALSE(after_parsing("--pmode 2", gi_reg_send_star));
    EXPECT_EQ(after_parsing("--pmode 1 --pmode 2", gi_pmode), 2);
    restore();
    EXPECT_TRUE(after_parsing("--agent=box --agent=", gi_user_agent));
    EXPECT_FALSE(after_parsing("--agent=", gi_user_agent));
}

TEST(command_line, the_last_occurrence_wins_and_unknown_options_are_skipped) {
    const auto config = parse("-u 100 --u1 200 --unknown -z --u4=400 --l4 dan --n4 Dan --p4 pw");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->numbers[0].number, "200");
    EXPECT_EQ(config->numbers[0].login, "");
    const auto& [number, name, login, password] = config->numbers[3];
    EXPECT_EQ(number + name + login + password, "400Dandanpw");
    EXPECT_FALSE(parse("-u 100 --proxy"));
}

TEST(startup_keys, ranges_and_what_replaces_a_value_outside_them) {
    const std::tuple<const char*, milliseconds&, milliseconds> cases[] = {
        {"RETRANSMIT_T1=199", retransmit_t1, 500ms},
        {"RETRANSMIT_T1=0x3e8", retransmit_t1, 1s},
        {"RETRANSMIT_T2=8000", retransmit_t2, 8s},
        {"RETRANSMIT_T2=8001", retransmit_t2, 4s},
        {"NON_INVITE_TS_EXP=180", non_invite_ts_exp, 180s},
        {"NON_INVITE_TS_EXP=1", non_invite_ts_exp, 32s},
        {"INVITE_TS_EXP=", invite_ts_exp, 32s},
        {"INVITE_TS_EXP=400", invite_ts_exp, 180s},
        {"INVITE_TS_EXP=4294978", invite_ts_exp, 180s}, // 10.7 s if it wrapped at 32 bits
        {"UNANSWER_EXP=", unanswer_exp, 180s},
        {"UNANSWER_EXP=soon", unanswer_exp, 32s},
        {"UNANSWER_FW_EXP=4", unanswer_fw_exp, 30s},
        {"UNANSWER_FW_EXP=60", unanswer_fw_exp, 60s},
        {"CALLEE_UNANSWER_EXP=15", gi_caller_drop_call_exp, 0s},
        {"CALLEE_UNANSWER_EXP=5000000", gi_caller_drop_call_exp, 5'000'000s},
        {"CALLEE_UNANSWER_EXP=-4294967280", gi_caller_drop_call_exp, 16s}, // strtoul's wrap
        {"RETRANSMIT_T1=-4294966296", retransmit_t1, 1s},
    };
    for (const auto& [key, setting, wanted] : cases) {
        const temp_root root;
        root.write("/etc/syscfg", strfmt("%s\n", key));
        const milliseconds initial = setting;
        set_osip_default_value();
        EXPECT_EQ(std::exchange(setting, initial), wanted) << key;
    }
}

TEST(startup_keys, the_keepalive_interval_is_1_to_600_seconds) {
    const std::pair<const char*, seconds> cases[] = {
        {"601", 10s}, {"0", 10s}, {"600", 600s}, {"1", 1s}, {"", 25s},
    };
    for (const auto& [value, wanted] : cases) {
        const temp_root root;
        root.write("/etc/syscfg", strfmt("SIP_KEEPALIVE_INTERVAL=%s\n", value));
        keepalive_exp = 25s; // which a key without a value leaves as it is
        set_osip_default_value();
        EXPECT_EQ(std::exchange(keepalive_exp, 10s), wanted) << value;
    }
}

TEST(startup_keys, only_exactly_1_has_the_pound_sign_written_as_it_is) {
    for (const auto& [value, literal] : {std::pair{"yes", false}, {"", false}, {"1", true}}) {
        const temp_root root;
        root.write("/etc/syscfg", strfmt("SIP_MSG_POUND_AS_POUND=%s\n", value));
        set_osip_default_value();
        EXPECT_EQ(osip_pound_as_alphanum, literal) << value;
    }
    osip_pound_as_alphanum = false;
}

} // namespace
} // namespace sipua
