#include "core/registry.h"

#include <gtest/gtest.h>

#include "core/star_cmd.h"
#include "support/temp_root.h"

namespace atactl {
namespace {

// Nothing in the program asks for a slot's type or makes an internal call, so only here can they
// be seen.
TEST(registry, a_free_slot_keeps_the_type_of_what_it_held) {
    temp_root root;
    coordinator_init();
    channel_object line_object{2, CHANNEL_TYPE_PSTN_KEY};
    ASSERT_TRUE(register_channel(line_object));
    ASSERT_TRUE(unregister_channel(2));
    coordinator_init();
    EXPECT_EQ(get_channel_by_id(2), nullptr);
    for (const auto& [id, type] : {std::pair(2, 2), {7, 0}, {-1, -1}, {8, -1}})
        EXPECT_EQ(get_channel_type_by_id(id), type) << id;
}

int rings = 0;
const channel_state ringing{"RINGING", {{"Ring", [](fxs_channel&) {
                                             ++rings;
                                             return 0;
                                         }}}};

TEST(registry, an_internal_call_records_the_callers_peer_first) {
    temp_root root;
    coordinator_init();
    const star_codes codes;
    const edition traits{codes, nullptr, nullptr, nullptr, nullptr, false};
    fxs_channel caller(traits);
    fxs_channel called(traits);
    called.line_id = 1;
    register_channel(caller);
    register_channel(called);
    _ata_load_state(called, ringing);

    EXPECT_FALSE(make_internal_call(caller, 0, "Ring"));
    EXPECT_EQ(caller.internal_peer, -1);
    EXPECT_FALSE(make_internal_call(caller, 5, "Ring"));
    EXPECT_EQ(caller.internal_peer, 5);
    EXPECT_TRUE(make_internal_call(caller, 1, "Ring"));
    EXPECT_EQ(std::tuple(caller.internal_peer, called.internal_peer, rings), std::tuple(1, 0, 1));
    EXPECT_TRUE(release_internal_call(caller, "Ring"));
    EXPECT_EQ(std::tuple(caller.internal_peer, called.internal_peer, rings), std::tuple(-1, -1, 2));
    unregister_channel(0);
    unregister_channel(1);
}

} // namespace
} // namespace atactl
