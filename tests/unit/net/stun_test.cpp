#include "net/stun.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <ctime>

#include "kit/log.h"
#include "wire_samples.h"

using namespace sipua;

namespace {

const endpoint public_address{0xCB007107, 4000};
const std::string mapped = "0001 0008 0001 0fa0 cb007107";

bytes id_of(const bytes& request) {
    return part(request, 4, 16);
}

bytes response(const bytes& id, const bytes& attributes, uint16_t type = 0x0101) {
    return byte_writer().be16(type).be16(attributes.size()).put(id).put(attributes).take();
}

// An attribute of that many zero bytes.
bytes filled(uint16_t type, size_t size) {
    return byte_writer().be16(type).be16(size).zeros(size).take();
}

const bytes every_attribute =
    hex(mapped + "0002 0008 0001 0002 0a000002  0003 0004 00000006  0004 0008 0001 0004 0a000004"
                 "0005 0008 0001 0005 0a000005  0006 0004 75736572  0007 0004 70617373"
                 "0009 0008 0000 04 14 6f6f7073  000a 0004 0022 0023  000b 0008 0001 000b 0a00000b"
                 "0008 0014") +
    ascii("hmac-not-implemented");

} // namespace

TEST(stun, the_request_is_28_bytes_with_a_fresh_id) {
    stun_client client, other;
    const bytes request = stun_client_request(client);
    EXPECT_EQ(request, hex("0001 0008") + id_of(request) + hex("0003 0004 00000000"));
    EXPECT_NE(id_of(stun_client_request(other)), id_of(request));

    const bytes full = stunEncodeMessage(stunBuildReqSimple("user", true, false, 9), "", false);
    EXPECT_EQ(part(full, 0, 5) + part(full, 20),
              hex("0001 0010 09  0003 0004 00000002  0006 0004 75736572"));
}

TEST(stun, the_id_is_no_draw_of_a_generator_seeded_with_the_time) {
    stun_client client;
    const time_t before = std::time(nullptr);
    const bytes id = id_of(stun_client_request(client));
    for (time_t second = before; second <= std::time(nullptr); ++second) {
        std::srand(static_cast<unsigned>(second % 1000000000));
        byte_writer draws;
        for (int draw = 0; draw < 4; ++draw)
            draws.le32(static_cast<uint32_t>(std::rand()));
        EXPECT_NE(id, draws.data()) << "a host off the path could guess it";
    }
}

TEST(stun, accepts_what_coturn_answers) {
    stun_client client;
    const bytes captured = hex("00010008000113c47f000001 0004000800010d967f000001"
                               "0005000800010d967f000001"
                               "80220018436f7475726e2d342e362e312027476f7273742700000000");
    EXPECT_EQ(
        stun_client_mapped_address(client, response(id_of(stun_client_request(client)), captured)),
        (endpoint{0x7F000001, 5060}));
}

TEST(stun, only_a_binding_response_to_a_recent_request_counts) {
    stun_client client;
    const auto heard = [&](const bytes& data) { return stun_client_mapped_address(client, data); };
    EXPECT_FALSE(heard(response(bytes(16), hex(mapped))));

    const bytes id = id_of(stun_client_request(client));
    EXPECT_FALSE(heard(response(part(id, 0, 15) + bytes{uint8_t(~id[15])}, hex(mapped))));
    EXPECT_FALSE(heard(response(id, hex(mapped), 0x0111)));
    EXPECT_FALSE(heard(response(id, {})));

    for (int later = 0; later < 7; ++later)
        stun_client_request(client);
    EXPECT_EQ(heard(response(id, hex(mapped))), public_address);
    stun_client_request(client);
    EXPECT_FALSE(heard(response(id, hex(mapped))));
}

TEST(stun, sip_goes_through_the_parser_and_leaves_its_complaint) {
    stun_client client;
    const std::pair<const char*, const char*> cases[] = {
        {"", "Bad message\n"},
        {"\r\n", "Bad message\n"},
        // "P/" is the length field: 0x502F.
        {"SIP/2.0 200 OK\r\nCSeq: 1 REGISTER\r\n\r\n",
         "Message header length doesn't match message size: 20527 - 36\n"},
    };
    for (const auto& [text, complaint] : cases) {
        log_flush();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(stun_client_mapped_address(client, as_bytes(text)));
        log_flush();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), complaint);
    }
}

TEST(stun, every_attribute_is_read_and_written) {
    const bytes message = response(bytes(16, 7), every_attribute);
    const auto msg = stunParseMessage(message, false);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->mapped_address, public_address);
    EXPECT_EQ(msg->changed_address, (endpoint{0x0A000005, 5}));
    EXPECT_EQ(msg->username, "user");
    EXPECT_EQ(msg->error_code, (stun_error{4, 20, "oops"}));
    EXPECT_EQ(stunEncodeMessage(*msg, "password", false), message);
}

TEST(stun, malformed_messages_are_refused_with_their_reason) {
    const auto with = [](const bytes& attributes) { return response(bytes(16), attributes); };
    const std::pair<bytes, const char*> cases[] = {
        {bytes(19), "Bad message"},
        {part(with(hex(mapped)), 0, 28), "doesn't match message size: 12 - 28"},
        {with(hex(mapped)) + bytes(4), "doesn't match message size"},
        {with(hex("8022 0005 00000000")), "larger than size of message (attribute type=8022)"},
        {with(hex(mapped + "8022")), "larger than size of message"},
        {with(hex("0001 0008 0002 0fa0 cb007107")), "ipv6 not supported"},
        {with(hex("0001 0008 001f 0fa0 cb007107")), "bad address family: 1f"},
        {with(filled(0x22, 4)), ""}, // an unknown mandatory attribute, without a word
        {with(filled(1, 12)), "problem parsing MappedAddress"},
        {with(filled(3, 8)), "problem parsing ChangeRequest"},
        {with(filled(6, 256)), "problem parsing Username"},
        {with(filled(7, 6)), "problem parsing Password"},
        {with(filled(8, 16)), "problem parsing MessageIntegrity"},
        {with(filled(9, 0)), "problem parsing ErrorCode"},
        {with(filled(9, 264)), "problem parsing ErrorCode"},
        {with(filled(10, 20)), "problem parsing UnknownAttribute"},
    };
    for (const auto& [message, reason] : cases) {
        log_flush();
        testing::internal::CaptureStdout();
        const auto msg = stunParseMessage(message, false);
        log_flush();
        const std::string said = testing::internal::GetCapturedStdout();
        if (*reason)
            EXPECT_THAT(said, testing::HasSubstr(reason));
        else
            EXPECT_EQ(said, "");
        EXPECT_FALSE(msg) << reason;
    }
}

TEST(stun, damaged_messages_are_read_within_bounds) {
    std::minstd_rand random;
    log_flush();
    testing::internal::CaptureStdout();
    int accepted = 0;
    for (int round = 0; round < 3000; ++round)
        accepted += !!stunParseMessage(response(bytes(16), damaged(every_attribute, random)), true);
    log_flush();
    testing::internal::GetCapturedStdout();
    EXPECT_THAT(accepted, testing::AllOf(testing::Gt(0), testing::Lt(1500)));
}

TEST(stun, server_names_and_local_addresses) {
    EXPECT_EQ(stunParseServerName("203.0.113.7"), (endpoint{0xCB007107, 3478}));
    EXPECT_EQ(stunParseServerName("203.0.113.7:4000"), public_address);
    EXPECT_EQ(stunParseServerName(":1024"), (endpoint{0x7F000001, 1024}));
    EXPECT_FALSE(stunParseServerName("203.0.113.7:1023"));
    EXPECT_FALSE(stunParseServerName("203.0.113.7:65535"));
    EXPECT_THAT(stunFindLocalInterfaces(), testing::Not(testing::Contains(0x7F000001)));
    EXPECT_EQ(stunToHex(bytes{0x0A, 0xF0}), "0af0");
}
