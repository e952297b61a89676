#include "fxs1p/pstn_port.h"

#include <gtest/gtest.h>

#include "core/registry.h"
#include "core/star_cmd.h"
#include "fxs1p/pstn_key.h"
#include "support/fake_clock.h"
#include "support/temp_root.h"

namespace atactl {
namespace {

TEST(pstn_port, works_without_a_detector_and_without_a_line_object) {
    temp_root root;
    fake_clock clock;
    const star_codes codes;
    const edition traits{codes, nullptr, nullptr, nullptr, nullptr, false};
    fxs_channel channel(traits);
    register_channel(channel);
    pstn_port_create(channel);
    pstn_port& port = port_of(channel);
    port.hook_detector.reset();

    EXPECT_FALSE(emergency_call_enable());
    EXPECT_FALSE(get_control_of_pstn_key(channel));
    EXPECT_EQ(switch_to_pstn(channel), pstn_switch::done);
    EXPECT_EQ(fxs1p_find_channel_in_pstn(channel), nullptr);

    // A reading that fails ends the line check, and is not taken for a dead line.
    clock.advance(350ms);
    app_run_once(0ms);
    EXPECT_FALSE(port.line_detect_timer->armed);
    EXPECT_EQ(port.relay_state, side::pstn);
    unregister_channel(channel.line_id);
}

} // namespace
} // namespace atactl
