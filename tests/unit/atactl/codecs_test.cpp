/*
 * Checks the encoders and parsers for caller ID, link lines, call records, user interface
 * messages, server addresses and billing numbers against exact bytes and texts. Most tests put the
 * edge cases into a table and print the failing input. They concentrate on limits: what is cut,
 * what is refused as a whole and what is ignored. One caller ID message serves as the result of
 * encoding, the source of the bit stream and the input to parsing.
 */
#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <cerrno>

#include "core/link_codec.h"
#include "hw/cid_codec.h"
#include "services/bill.h"
#include "services/udp.h"
#include "services/uimsg.h"

namespace atactl {
namespace {

using namespace std::string_literals;
using texts = std::vector<std::string>;

// The second byte counts what follows except the checksum: 10 for the date, 9 for the number and 5
// for the name make 24, or 0x18. The last byte brings the sum of all 27 to a multiple of 256, here
// 1280. The literal is split because a hex escape would swallow the digits, or the B, that follow
// it.
const std::string bob = "\x80\x18\x01\x08"
                        "03051230\x02\x07"
                        "5551234\x07\x03"
                        "BOB\x82";

texts fields(const cid_info& caller) {
    return {caller.date, caller.number, caller.name};
}

TEST(caller_id, the_message_and_its_bits) {
    // An assertion that stops the test, as the bits below mean nothing if the message is wrong.
    ASSERT_EQ(vpCidInit({"03051230", "5551234", "BOB"}), to_bytes(as_bytes(bob)));

    std::string expected;
    for (int pair = 0; pair < 150; ++pair)
        expected += "01";
    expected.append(180, '1');
    for (const unsigned char byte : bob) {
        // Each byte travels as a 0, its eight bits with the lowest first, and a 1. For 0x80 the
        // bitset gives 10000000, which is reversed to 00000001 and framed as 0000000011.
        const std::string high_bit_first = std::bitset<8>(byte).to_string();
        expected += "0" + std::string(high_bit_first.rbegin(), high_bit_first.rend()) + "1";
    }
    expected.append(30, '1');
    std::string bits;
    for (const bool bit : vpCidGenerate(as_bytes(bob), true))
        bits += bit ? '1' : '0';
    EXPECT_EQ(bits, expected);
    // The 27 bytes of ten bits make 270. Without the flag the stream has 600 bits instead of 780.
    EXPECT_EQ(vpCidGenerate(as_bytes(bob), false).size(), 300U + 270 + 30);
}

TEST(caller_id, empty_texts_are_left_out_and_100_bytes_are_the_limit) {
    EXPECT_EQ(vpCidInit({"", "1", ""}), (bytes{0x80, 3, 2, 1, '1', 0x49}));
    // The fields take 10, 65 and 22 bytes, and with type, length and checksum that is exactly 100.
    // One more letter in the name makes 101, which is refused and not cut.
    EXPECT_TRUE(vpCidInit({"03051230", std::string(63, '1'), std::string(20, 'n')}));
    EXPECT_FALSE(vpCidInit({"03051230", std::string(63, '1'), std::string(21, 'n')}));
}

TEST(caller_id, received_lengths_are_bounded_by_the_data_and_the_fields) {
    const struct {
        std::string message;
        // The cases show that a wrong checksum is accepted but a missing one is not, that an
        // unknown field is skipped, and that a field claiming 255 bytes gets only those that are
        // there. Texts longer than 63 are cut.
        texts caller; // none where it is refused
    } cases[] = {
        {bob, {"03051230", "5551234", "BOB"}},
        {bob.substr(0, 26) + "?", {"03051230", "5551234", "BOB"}},
        {bob.substr(0, 26), {}},
        {"\x80\x07\x09\x01?\x02\xFF"s + "12?", {"", "12", ""}},
        {"\x80\x52\x07\x50"s + std::string(80, 'n') + "?", {"", "", std::string(63, 'n')}},
        {"\x04\x0B"s + "03051230911?", {"03051230", "911", ""}},
        {"\x04\xFF"s + "030?", {"030", "", ""}},
        {"\x04\xFF"s + std::string(254, '1'), {"11111111", std::string(63, '1'), ""}},
        {"\x04\x01", {}},
        {"\x06\x01\x42?", {}},
        {"", {}},
    };
    for (const auto& [message, caller] : cases) {
        // An accepted caller always gives three texts, even if some are empty, so it cannot be
        // mistaken for the empty list of a refusal.
        const auto result = vpCidParse(as_bytes(message)).caller;
        EXPECT_EQ(result ? fields(*result) : texts{}, caller) << message;
    }
}

TEST(link_codec, lines) {
    // The suffix s keeps the zero byte in the text, where it counts as one more, empty, line.
    EXPECT_EQ(split_link_lines("STATE CCP/1.0\nphone-state: IDLE\n\n\0"s).lines,
              (texts{"STATE CCP/1.0", "phone-state: IDLE", "", ""}));
    // A line may hold 254 characters. The first one here has 259, and its tail must not surface as
    // a line of its own, where it would read as a command.
    const std::string longest(254, 'a');
    const link_lines overlong = split_link_lines(longest + "aRSIP\n" + longest);
    EXPECT_EQ(overlong.lines, texts{longest});
    EXPECT_EQ(overlong.overflows, 1);
}

TEST(link_codec, callers) {
    EXPECT_EQ(fields(parse_cid("123,Alice) and more")), (texts{"", "123", "Alice"}));
    EXPECT_EQ(fields(parse_cid("123)")), (texts{"", "123", ""}));
    // Only the first comma separates number and name; later ones belong to the name.
    EXPECT_EQ(fields(parse_cid("1,Johnson, Al,Jr)")), (texts{"", "1", "Johnson, Al,Jr"}));
    EXPECT_EQ(fields(parse_cid(std::string(100, '1') + "," + std::string(100, 'n'))),
              (texts{"", std::string(63, '1'), std::string(63, 'n')}));
}

TEST(link_codec, call_records) {
    // The name runs from the first quote to the last, so it may contain quotes. The start is read
    // as hexadecimal where it has the prefix, and the call id is all the rest, blanks included.
    const link_cdr record = parse_cdr(R"( I 0555 "Eve" 1 2 "x" 0x10  42  id 7)").value();
    EXPECT_TRUE(record.incoming);
    EXPECT_EQ((texts{record.number, record.name, record.call_id}),
              (texts{"0555", R"(Eve" 1 2 "x)", "id 7"}));
    EXPECT_EQ(std::pair(record.start, record.duration), std::pair(16U, 42U));
    for (const char* malformed : {"", " O", " O 1", " O 1 2 3", " O 1 \"x 2 3", " O 1 \"\" 2"})
        EXPECT_FALSE(parse_cdr(malformed)) << malformed;
}

TEST(uimsg, parsing) {
    const uimsg message = receive_and_parse_uimsg("Action! ui/1.0\r\nseqnum: 1\r\nSEQNUM2: 0x10\n"
                                                  "a b= c\nend:\ncontent-length: 99\n\r\nbody")
                              .value();
    EXPECT_EQ((texts{message.type, message.body}), (texts{"Action", "body"}));
    EXPECT_EQ(message.attrs[2], (ui_attribute{"a b", "c"}));
    EXPECT_EQ(message.attrs[3], (ui_attribute{"end", ""}));
    // The value comes from SEQNUM2, which is 0x10, and not from the plain seqnum before it, which
    // is 1.
    EXPECT_EQ(get_seqnum(message), 16);
    for (const char* invalid : {"", "\nA: b\n", "Action\nname\n", "Action\na=b\n"})
        EXPECT_FALSE(receive_and_parse_uimsg(invalid)) << invalid;

    // Sixteen attributes are the limit, so the invalid line after them is no longer judged and
    // does not cause a refusal. Values of 200 letters are cut to 127.
    std::string sixteen = "KeepAlive\n";
    for (int line = 0; line < 16; ++line)
        sixteen += "a: " + std::string(200, 'v') + "\n";
    const uimsg full = receive_and_parse_uimsg(sixteen + "invalid\n").value();
    EXPECT_EQ(full.attrs, ui_attributes(16, {"a", std::string(127, 'v')}));
    EXPECT_EQ(get_seqnum(full), -1);

    const std::string ack = pack_ack(full, {{"state", "IDLE"}});
    EXPECT_TRUE(ack.size() <= longest_uimsg && ack.ends_with("v\nstate: IDLE\n\n"));
}

TEST(udp, server_addresses) {
    EXPECT_EQ(sock_aton("10.0.0.1:9849"), (endpoint{0x0A000001, 9849}));
    EXPECT_EQ(sock_aton(" 10.0.0.1 and more"), (endpoint{0x0A000001, 0}));
    // One leading blank is skipped, two are not. The last address ends in 2 to the power 32 plus
    // 1, which would pass for 1 if the number wrapped.
    for (const char* wrong : {"", "10.0.0.256", "10.0.0", "10..0.1", "10.0.0.1:65536",
                              "10.0.0.1:", "  10.0.0.1", "10.0.0.4294967297"})
        EXPECT_FALSE(sock_aton(wrong)) << wrong;
}

TEST(udp, a_receive_that_finds_nothing_is_made_six_times_in_all) {
    std::array<uint8_t, 4> buffer{};
    const struct {
        int failures;
        int error;
        int attempts;
    } cases[] = {
        {0, EAGAIN, 1}, {5, EAGAIN, 6}, {6, EAGAIN, 6}, {20, EAGAIN, 6}, {1, ECONNREFUSED, 1}};
    for (const auto& [failures, error, attempts] : cases) {
        int made = 0;
        const auto received = receive_retrying([&]() -> std::optional<received_datagram> {
            if (made++ < failures) {
                errno = error;
                return std::nullopt;
            }
            return received_datagram{buffer, {}};
        });
        // Success is expected where the failures end before the attempts do: after five the sixth
        // try succeeds, after six it was the last. Any error but EAGAIN ends it at once.
        EXPECT_EQ(std::pair(made, received.has_value()), std::pair(attempts, failures < attempts))
            << failures << " " << error;
    }
}

TEST(billing, the_sequence_number_runs_through_all_32_bits) {
    // The counter is unsigned but read as signed, so the step after the largest positive value
    // gives the smallest negative one, and UINT32_MAX reads as -1.
    bill_sequence sequence(INT32_MAX);
    EXPECT_EQ(sequence.next(), INT32_MAX);
    EXPECT_EQ(sequence.next(), INT32_MIN);
    bill_sequence last(UINT32_MAX);
    EXPECT_EQ(last.next(), -1);
    EXPECT_EQ(last.next(), 0);
}

} // namespace
} // namespace atactl
