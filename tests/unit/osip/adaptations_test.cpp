#include <gtest/gtest.h>

#include "config/settings.h"
#include "osip/rfc3264.h"
#include "osip/wire.h"
#include "platform/text.h"

namespace sipua {
namespace {

using namespace std::string_literals;

struct wire : testing::Test {
    wire() { sip_parser_start(); }
    ~wire() override { osip_pound_as_alphanum = false; }

    static sip_event parse(const std::string& rest) {
        return parse_sip_datagram("INFO sip:*70%23@host SIP/2.0\r\n"
                                  "Via: SIP/2.0/UDP peer;branch=z9hG4bK1\r\n"
                                  "Record-Route: <sip:kept;lr>\r\n"
                                  "Route: <sip:first;lr>, <sip:second;lr>\r\n"
                                  "From: <sip:a@host>;tag=1\r\nTo: <sip:*70%23@host:5070>\r\n"
                                  "Call-ID: 1\r\nCSeq: 1 INFO\r\n" +
                                  rest);
    }
};

TEST_F(wire, routes_are_left_out_of_the_text_only) {
    const sip_event event = parse("\r\n");
    const std::string text = osip_message_to_str_route(*event->sip, true);
    EXPECT_FALSE(contains(text, "\nRoute:"));
    EXPECT_TRUE(contains(text, "\nRecord-Route: <sip:kept;lr>\r\n"));
    EXPECT_TRUE(contains(message_text(*event->sip), "\nRoute: <sip:second;lr>\r\n"));
}

TEST_F(wire, a_body_with_nul_bytes_survives_writing_and_cloning) {
    const sip_event event = parse("\r\n");
    set_body(*event->sip, "audio/telephone-event", "\0\7\0\xA0"s);
    const std::string text = message_text(*event->sip);
    EXPECT_TRUE(text.ends_with("\r\nContent-Length:     4\r\n\r\n\0\7\0\xA0"s));
    EXPECT_EQ(message_text(*clone_message(*event->sip)), text);
}

TEST_F(wire, a_broken_body_is_dropped_but_a_broken_header_fails_the_message) {
    for (const char* rest : {"Content-Type: multipart/mixed\r\nContent-Length: 2\r\n\r\nab",
                             "Content-Type: text/plain\r\nl: 900\r\n\r\nab"}) {
        const sip_event event = parse("Subject: kept\r\n"s + rest);
        ASSERT_TRUE(event) << rest;
        EXPECT_EQ(find_header(*event->sip, "subject"), "kept");
        EXPECT_FALSE(body_of(*event->sip));
    }
    EXPECT_FALSE(parse("no colon\r\n\r\n"));
}

// A part with two Content-Types would lose memory in the library, so such a body is not read
// at all; the leak check at exit would show it.
TEST_F(wire, the_parts_of_a_body_before_a_broken_one_are_kept) {
    const std::string sdp = "v=0\r\no=- 1 1 IN IP4 h\r\ns=-\r\nc=IN IP4 h\r\nt=0 0\r\n";
    const std::pair<std::string, bool> cases[] = {
        {"broken part header\r\n\r\nab", true},
        {"Content-Type: text/plain\r\nContent-Type: text/html\r\n\r\nab", false},
    };
    for (const auto& [second_part, kept] : cases) {
        const std::string body = "--X\r\nContent-Type: application/sdp\r\n\r\n" + sdp +
                                 "\r\n--X\r\n" + second_part + "\r\n--X--\r\n";
        const sip_event event =
            parse("Content-Type: multipart/mixed;boundary=X\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
        ASSERT_TRUE(event) << second_part;
        EXPECT_EQ(osip_list_size(&event->sip->bodies), kept ? 1 : 0) << second_part;
        EXPECT_EQ(body_of(*event->sip), kept ? std::optional(sdp) : std::nullopt);
    }
}

TEST_F(wire, a_pound_sign_is_escaped_unless_the_setting_keeps_it) {
    const sip_event event = parse("\r\n");
    EXPECT_TRUE(message_text(*event->sip).starts_with("INFO sip:*70%23@host SIP/2.0\r\n"));
    set_osip_pound_as_alphanum(true);
    const std::string text = message_text(*event->sip);
    EXPECT_TRUE(text.starts_with("INFO sip:*70#@host SIP/2.0\r\n"));
    EXPECT_TRUE(contains(text, "\r\nTo: <sip:*70#@host:5070>\r\n"));
}

TEST_F(wire, a_user_or_a_name_cannot_change_the_shape_of_an_address) {
    const sip_address address = make_identity(make_uri("1>\r\nX: @y", "host"), "A\"\r\nB");
    EXPECT_EQ(address_text(address.get()), R"("A\"  B" <sip:1%3E%0D%0AX%3A%20%40y@host>)");
    // A backslash at the end would otherwise escape the closing quote (RFC 3261, 25.1).
    EXPECT_EQ(address_text(make_identity(make_uri("1", "host"), "C:\\").get()),
              R"("C:\\" <sip:1@host>)");
}

TEST_F(wire, a_header_value_cannot_add_a_header) {
    const sip_event event = parse("\r\n");
    add_header(*event->sip, "User-Agent", "box\r\nX-Added: 1\tand\x7fmore");
    const std::string text = message_text(*event->sip);
    EXPECT_TRUE(contains(text, "\r\nUser-Agent: box  X-Added: 1 and more\r\n"));
    EXPECT_FALSE(contains(text, "\nX-Added"));
}

TEST(codec_matching, by_name_where_there_is_one_and_else_by_number) {
    const codec_set ours{{0, "PCMU/8000"}, {4, "G723/8000"}, {18, "G729/8000"}};
    const std::tuple<const char*, std::optional<std::string>, int> cases[] = {
        {"96", "pcmu/8000", 0},   {"96", "PCMU/8000/1", 0}, {"96", "G729a/8000", 18},
        {"96", "g723.1/8000", 4}, {"0", "iLBC/8000", -1},   {"18", std::nullopt, 18},
        {"1", std::nullopt, -1},
    };
    for (const auto& [payload, encoding, wanted] : cases) {
        const rtpmap* found = osip_rfc3264_find_audio(ours, payload, encoding);
        EXPECT_EQ(found ? found->payload_type : -1, wanted) << encoding.value_or(payload);
    }
}

} // namespace
} // namespace sipua
