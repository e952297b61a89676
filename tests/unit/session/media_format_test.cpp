#include "session/media_format.h"

#include <gtest/gtest.h>

#include "media/mgtrans.h"
#include "osip/rfc3264.h"

namespace sipua {
namespace {

sdp described(const std::string& streams) {
    return parse_sdp("v=0\no=- 1 1 IN IP4 10.0.0.1\ns=-\nc=IN IP4 10.0.0.1\nt=0 0\n" + streams)
        .value();
}

TEST(offer, is_matched_in_its_own_order_and_under_its_own_numbers) {
    const codec_set ours{{0, "PCMU/8000"}, {8, "PCMA/8000"}, {18, "G729/8000"}};
    const sdp offer = described("m=audio 4000 RTP/AVP 97 3 8 8 0 200\na=rtpmap:97 G729a/8000\n"
                                "a=rtpmap:0 iLBC/8000\na=rtpmap:200 PCMU/8000");
    std::string common;
    for (const auto& [type, encoding] : osip_rfc3264_match(ours, offer.streams.at(0)))
        common += std::to_string(type) + " " + encoding + ";";
    EXPECT_EQ(common, "97 G729/8000;8 PCMA/8000;");
}

TEST(media_format, of_audio) {
    find_mg_item_by_mg("g729")->full_name = "g729ab";
    find_mg_item_by_mg("ulaw")->full_name = "ulaw";
    const auto g729 = [](uint8_t type, uint16_t frames) {
        return media_fmt{"g729ab", type, 0, 8000, 10, 0, frames, 10};
    };
    const std::pair<const char*, std::optional<media_fmt>> cases[] = {
        {"101 18", g729(18, 0)},
        {"18\na=ptime:25", g729(18, 3)},
        {"18\na=ptime:4", g729(18, 1)},
        {"18\na=ptime:-20", g729(18, 1)},
        {"18\na=ptime:2147483647", g729(18, UINT16_MAX)},
        {"96\na=rtpmap:96 g729/8000/1", g729(96, 0)},
        {"101\na=ptime:40\nm=audio 4002 RTP/AVP 18\na=ptime:20", g729(18, 2)},
        {"3 0\na=ptime:30", media_fmt{"ulaw", 0, 0, 8000, 8, 0, 30, 1}},
        {"3 101\nm=video 4002 RTP/AVP 18", std::nullopt},
    };
    for (const auto& [rest, wanted] : cases) {
        const sdp description = described(std::string("m=audio 4000 RTP/AVP ") + rest);
        EXPECT_EQ(get_audio_fmt_from_sdp(description), wanted) << rest;
    }
}

TEST(media_format, of_a_fax) {
    const sdp fax = described("m=image 4000 udptl t38\na=T38FaxVersion:1\na=t38faxversion:2\n"
                              "a=T38FaxFillBitRemoval:1\na=T38FaxTranscodingMMR:1\n"
                              "a=T38FaxRateManagement:transferredTCF\na=T38FaxMaxBuffer:0x100\n"
                              "a=T38FaxMaxDatagram:72\na=T38FaxUdpEC:t38UDPFEC\n"
                              "m=audio 4002 RTP/AVP 0\na=T38FaxVersion:3");
    EXPECT_EQ(get_t38_fmt_from_sdp(fax), (media_fmt{"", 2, 0xA0, 1, 256, 72, 1, 0}));
}

TEST(stream_address, is_the_streams_own_before_the_sessions) {
    const std::pair<const char*, const char*> cases[] = {
        {"m=video 2 RTP/AVP 31\nm=audio 4000 RTP/AVP 0", "10.0.0.1:4000"},
        {"m=audio 4000 RTP/AVP 0\nc=IN IP4 media.example", "media.example:4000"},
        {"m=audio 4000 RTP/AVP 0\nc=IN IP6 2001:db8::1", "none"},
        {"m=audio 70000 RTP/AVP 0", "none"},
    };
    for (const auto& [streams, wanted] : cases) {
        const auto found = stream_address(described(streams), "audio");
        EXPECT_EQ(found ? found->host + ":" + std::to_string(found->port) : "none", wanted);
    }
}

} // namespace
} // namespace sipua
