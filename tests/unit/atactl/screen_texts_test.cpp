#include <gtest/gtest.h>

#include "core/keypad_settings.h"
#include "core/star_cmd.h"
#include "support/temp_root.h"

namespace atactl {
namespace {

// Port 0 of the FXS-only edition always holds the screen, unless it could not be made; only a
// channel built here can show what is printed then.
TEST(screen_texts, an_address_entry_is_named_only_where_there_would_be_a_screen) {
    temp_root root;
    const star_codes codes;
    const struct {
        bool has_screen;
        int line_id;
        int (*command)(fxs_channel&);
        std::string printed;
    } cases[] = {
        {true, 0, set_nw_ip_addr, "Set Wan IP\n1\n1.\n"},
        {true, 0, set_pc_ip_addr, "Set PC IP\n1\n1.\n"},
        {true, 0, fxs_set_nw_netmask, "Set Wan Netmask\n1\n1.\n"},
        {true, 0, fxs_set_gw, "Set Gateway IP\n1\n1.\n"},
        {true, 1, set_nw_ip_addr, ""},
        {false, 0, set_nw_ip_addr, "1\n1.\n"},
        {false, 0, fxs1p_set_nw_netmask, "1\n1.\n"},
        {false, 0, set_gw, "1\n1.\n"},
    };
    for (const auto& [has_screen, line_id, command, printed] : cases) {
        const edition traits{codes,   nullptr, nullptr,   [](fxs_channel&) { return false; },
                             nullptr, false,   has_screen};
        fxs_channel channel(traits);
        channel.line_id = line_id;
        testing::internal::CaptureStdout();
        command(channel);
        emit_key(channel, '1');
        emit_key(channel, '*');
        EXPECT_EQ(testing::internal::GetCapturedStdout(), printed) << channel.state->name;
    }
}

} // namespace
} // namespace atactl
