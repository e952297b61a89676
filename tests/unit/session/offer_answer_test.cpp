#include "session/offer_answer.h"

#include <gtest/gtest.h>

namespace sipua {
namespace {

TEST(hold_offer, holds_and_leaves_the_resume_a_higher_version) {
    sdp current{.origin_user = "Varn",
                .session_id = 7,
                .version = 1000,
                .origin_address = "10.0.0.1",
                .name = "Varn Session",
                .address = "10.0.0.1",
                .streams = {{"audio", 4000, "RTP/AVP", {"0"}, {}, {}, {{"rtpmap", "0 PCMU/8000"}}},
                            {"image", 4002, "udptl", {"t38"}}}};
    const sdp hold = line_create_hold_sdp(current);
    EXPECT_EQ(sdp_text(hold), "v=0\r\no=Varn 7 1001 IN IP4 10.0.0.1\r\ns=Varn Session\r\n"
                              "c=IN IP4 0.0.0.0\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n"
                              "a=rtpmap:0 PCMU/8000\r\na=sendonly\r\nm=image 4002 udptl t38\r\n");
    EXPECT_TRUE(is_hold(hold));
    EXPECT_EQ(sdp_text(current), "v=0\r\no=Varn 7 1002 IN IP4 10.0.0.1\r\ns=Varn Session\r\n"
                                 "c=IN IP4 10.0.0.1\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n"
                                 "a=rtpmap:0 PCMU/8000\r\nm=image 4002 udptl t38\r\n");
    EXPECT_FALSE(is_hold(current));
}

} // namespace
} // namespace sipua
