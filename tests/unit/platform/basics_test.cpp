#include <gtest/gtest.h>

#include <climits>

#include "platform/bytes.h"
#include "platform/sockets.h"
#include "platform/text.h"

TEST(text, numbers_stay_in_range) {
    EXPECT_EQ(to_int(" -42abc"), -42);
    EXPECT_EQ(to_int("010"), 10);
    EXPECT_EQ(to_int("99999999999999999999"), INT_MAX);
    EXPECT_EQ(to_unsigned("0x1f4"), 500u);
    EXPECT_EQ(to_unsigned("0764"), 500u);
    EXPECT_EQ(to_unsigned("4294967796"), UINT32_MAX);
    EXPECT_EQ(to_unsigned("-1"), 0u);
}

TEST(text, long_texts_are_formatted_whole) {
    for (const size_t length : {255, 256, 5000}) {
        const std::string text(length, 'x');
        EXPECT_EQ(strfmt("%s", text.c_str()), text);
    }
}

TEST(text, split_keeps_empty_pieces) {
    EXPECT_EQ(split(",a,,b,", ','), (std::vector<std::string_view>{"", "a", "", "b", ""}));
}

TEST(bytes, reading_past_the_end_fails_for_good) {
    const bytes data{1, 2, 3, 4, 5};
    byte_reader in(data);
    EXPECT_EQ(in.be16(), 0x0102);
    EXPECT_EQ(in.le16(), 0x0403);
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(in.be32(), 0u);
    EXPECT_EQ(in.u8(), 0);
    EXPECT_FALSE(in.ok());
}

TEST(bytes, a_text_field_always_ends_in_nul) {
    EXPECT_EQ(byte_writer().text("abcdef", 4).text("g", 3).take(),
              (bytes{'a', 'b', 'c', 0, 'g', 0, 0}));
}

TEST(sockets, only_four_decimal_fields_are_an_address) {
    EXPECT_EQ(parse_sockaddr_in("192.168.001.010"), (endpoint{0xC0A8010A, 5060}));
    EXPECT_EQ(parse_endpoint("10.0.0.5:7000", 6221), (endpoint{0x0A000005, 7000}));
    for (const char* text : {"", "1.2.3", "1.2.3.4.5", "999.1.1.1", "1..1.1", "1.2.3.x", "/tmp/a"})
        EXPECT_FALSE(parse_ipv4(text)) << text;
}

TEST(sockets, a_path_is_never_cut) {
    EXPECT_TRUE(unix_address(std::string(107, 'a')));
    EXPECT_FALSE(unix_address(std::string(108, 'a')));
    EXPECT_EQ(errno, ENAMETOOLONG);
}
