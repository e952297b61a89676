#include "core/keypad_settings.h"

#include <gtest/gtest.h>

#include "core/star_cmd.h"
#include "support/temp_root.h"

namespace atactl {
namespace {

// Where the relay has just moved, an entry starts again when its timer fires, and some do so under
// another name. Only the two address entries and the forwarding wait for a relay: the others have
// no timer, so their timeout is sent by hand.
TEST(keypad_settings, an_entry_that_its_timer_starts_again_takes_its_name_for_that) {
    temp_root root;
    const star_codes codes;
    const edition traits{codes,   nullptr, nullptr, [](fxs_channel&) { return true; },
                         nullptr, false};
    const struct {
        int (*command)(fxs_channel&);
        std::string entered;
        bool timed;
        std::string restarted;
    } cases[] = {
        {set_nw_ip_addr, "SET NW IP STATE", true, "SET NW IP STATE"},
        {set_pc_ip_addr, "SET PC IP STATE", true, "SET NW IP STATE"},
        {fxs1p_set_nw_netmask, "SET NW NETMASK STATE", false, "SET NW NETMASK"},
        {set_gw, "SET DEFAULT GW STATE", false, "SET DEFAULT GW STATE"},
        {fxs1p_set_uncnd_fw, "SET UNCND FW", true, "SET UNCND FW"},
    };
    for (const auto& [command, entered, timed, restarted] : cases) {
        fxs_channel channel(traits);
        command(channel);
        const channel_state* table = channel.state;
        EXPECT_EQ(std::pair(std::string(channel.state_name), channel.state_timer->armed),
                  std::pair(entered, timed));
        channel.input = "1.";
        EXPECT_EQ(ata_emit_event(channel, "OnTimedOut"), 0);
        EXPECT_EQ(std::tuple(std::string(channel.state_name), channel.state, channel.input,
                             channel.state_timer->armed),
                  std::tuple(restarted, table, "", false))
            << entered;
    }
}

} // namespace
} // namespace atactl
