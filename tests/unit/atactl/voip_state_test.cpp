#include "fxs1p/voip_state.h"

#include <gtest/gtest.h>

#include "core/keypad_commands.h"
#include "core/star_cmd.h"
#include "core/voip_states.h"
#include "support/fake_clock.h"
#include "support/temp_root.h"

namespace atactl {
namespace {

// No entry into these two states arms a timeout, so only an event sent by hand can show where
// their timeout rows lead.
TEST(fxs1p_voip_state, the_timeouts_of_the_ringing_and_the_phonebook_states) {
    temp_root root;
    fake_clock clock;
    add_pstn_rows_to_voip_states();
    const star_codes codes;
    const edition traits{codes, nullptr, nullptr, nullptr, nullptr, true};
    fxs_channel channel(traits);

    _ata_load_state(channel, voip_incoming_call_state);
    EXPECT_EQ(ata_emit_event(channel, "OnTimedOut"), 0);
    EXPECT_EQ(channel.state, &voip_calling_state);

    _ata_load_state(channel, pbook_dial_state);
    channel.input = "12";
    EXPECT_EQ(ata_emit_event(channel, "OnTimedOut"), 0);
    EXPECT_EQ(channel.state, &pbook_dial_state);
    EXPECT_EQ(channel.input, "");
    EXPECT_FALSE(channel.state_timer->armed);
}

} // namespace
} // namespace atactl
