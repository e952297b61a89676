#include "core/link.h"

#include <gtest/gtest.h>

#include "core/star_cmd.h"
#include "support/temp_root.h"

namespace atactl {
namespace {

// A socket that the loop found readable can give EAGAIN, when the datagram has gone meanwhile. Only
// a receive that stands in for the socket's can fail on cue.
TEST(link, a_receive_that_finds_nothing_is_made_six_times_in_all) {
    temp_root root;
    const star_codes codes;
    const edition traits{codes, nullptr, nullptr, nullptr, nullptr, false};
    const struct {
        int failures;
        int error;
        int attempts;
        bool registered;
    } cases[] = {
        {0, EAGAIN, 1, true},
        {5, EAGAIN, 6, true},
        {6, EAGAIN, 6, false},
        {1, ECONNREFUSED, 1, false},
    };
    for (const auto& [failures, error, attempts, registered] : cases) {
        fxs_channel channel(traits);
        std::array<uint8_t, 5> datagram{'S', 'V', 'R', 'D', '\0'};
        int made = 0;
        ipp_info_callback(channel, [&]() -> std::optional<received_datagram> {
            if (made++ < failures) {
                errno = error;
                return std::nullopt;
            }
            return received_datagram{datagram, {}};
        });
        EXPECT_EQ(std::pair(made, channel.registered), std::pair(attempts, registered))
            << failures << " " << error;
    }
}

} // namespace
} // namespace atactl
