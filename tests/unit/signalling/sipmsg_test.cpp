#include "signalling/sipmsg.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"
#include "support/temp_root.h"

namespace sipua {
namespace {

TEST(time_zone, is_the_whole_hours_of_the_setting) {
    const std::pair<std::optional<std::string>, int> cases[] = {
        {"GMT+8", 8}, {"GMT-3", -3}, {"-5", -5}, {"+05:30", 5}, {"CST", 0},
        {"GMT8", 0},  {"+24", 24},   {"-25", 0}, {"", 0},       {std::nullopt, 0},
    };
    for (const auto& [zone, hours] : cases) {
        const temp_root root;
        root.write("/etc/syscfg", zone ? "TZ=" + *zone + "\n" : "");
        EXPECT_EQ(get_timezone(), hours) << zone.value_or("(none)");
    }
}

TEST(time_zone, moves_the_date_that_claims_to_be_gmt) {
    fake_clock clock;
    clock.wall = 946'684'800s; // Sat, 01 Jan 2000 00:00:00 UTC
    const sip_message message = make_request("SUBSCRIBE", make_uri("101", "host"));
    add_date(*message, -3h);
    EXPECT_EQ(find_header(*message, "Date"), "Fri,  31  Dec  1999  21:00:00 GMT");
}

} // namespace
} // namespace sipua
