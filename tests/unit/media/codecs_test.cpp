/*
 * Compares the encoders and decoders of the media protocol with records written out by hand, and
 * checks codec choice, codec lookup and the payloads of a dialled key. The records are built from
 * shared pieces, so one codec record serves both the channel and the gateway tests.
 */
#include <gtest/gtest.h>

#include "media/mgproto.h"
#include "media/mgtrans.h"
#include "media/rfc2833.h"

using namespace sipua;

namespace {

// A name fills a fixed field of 32 bytes, with zeros after the text.
bytes padded(std::string_view name) {
    bytes field(name.begin(), name.end());
    field.resize(32);
    return field;
}

bytes join(std::initializer_list<bytes> pieces) {
    byte_writer out;
    for (const bytes& piece : pieces)
        out.put(piece);
    return out.take();
}

const media_fmt codec{"g729a", 18, 0x01020304, 8000, 10, 0x0150, 2, 30};
// Numbers go low byte first: 8000 is 0x1F40 and is written 0x40, 0x1F, 0, 0. The whole record
// takes 32 + 19 = 51 bytes.
const bytes codec_record =
    join({padded("g729a"), {18, 4, 3, 2, 1, 0, 0x40, 0x1F, 0, 0, 10, 0, 0x50, 1, 2, 0, 30, 0, 0}});

TEST(mgproto, channel_record) {
    channel_info info{.channel_id = 0x0102,
                      .local_rtp = endpoint{0x0A000001, 0x1234},
                      .remote_rtp = endpoint{0, 5},
                      .remote_rtcp = endpoint{0xC0A80102, 5060}};
    // The channel id goes low byte first, but addresses and ports go high byte first: 5060 is
    // 0x13C4, written 0x13, 0xC4. An endpoint that is not set is six zeros.
    const bytes bare = join({{2, 1, 0, 0, 1, 0, 0, 0, 3},
                             {10, 0, 0, 1, 0x12, 0x34},
                             {0, 0, 0, 0, 0, 0},
                             {0, 0, 0, 0, 0, 5},
                             {192, 168, 1, 2, 0x13, 0xC4}});
    const bytes whole = join({bare, codec_record});
    for (const bytes& record : {bare, whole}) {
        byte_writer out;
        EXPECT_TRUE(encode_channel_info(info, out));
        EXPECT_EQ(out.data(), record);
        EXPECT_EQ(decode_channel_info(record), info);
        // The first pass has no codec and the second has one, which adds its record at the end.
        info.codec = codec;
    }
    EXPECT_EQ(decode_channel_info(join({whole, {1, 2, 3}})), info);
    // The bare record has 9 + 4 * 6 = 33 bytes and the codec brings it to 84. Of all shorter cuts
    // only 33 is a complete record.
    for (size_t size = 0; size < 84; ++size)
        EXPECT_EQ(decode_channel_info(byte_view(whole).first(size)).has_value(), size == 33);
}

TEST(mgproto, gateway_record) {
    const media_gateway_info info{
        "gw", 7, {{device_kind::audio, "audio", {codec, codec}}, {device_kind::data, "fax"}}};
    bytes record = join({padded("gw"),
                         {0, 7, 2},
                         {1},
                         padded("audio"),
                         {2},
                         codec_record,
                         codec_record,
                         {4},
                         padded("fax"),
                         {0}});
    byte_writer out;
    EXPECT_TRUE(encode_media_gateway_info(info, out));
    EXPECT_EQ(out.data(), record);
    EXPECT_EQ(decode_media_gateway_info(record), info);
    // The counts inside announce what must follow, so no shorter piece can be taken for a whole
    // record.
    for (size_t size = 0; size < record.size(); ++size)
        EXPECT_FALSE(decode_media_gateway_info(byte_view(record).first(size))) << size;
    for (const uint8_t kind : {0, 5}) {
        // Offset 35 is the kind of the first device, after the 32 bytes of the name and three
        // more.
        record[35] = kind;
        EXPECT_FALSE(decode_media_gateway_info(record));
    }
}

TEST(mgproto, keeps_16_devices_of_16_codecs_and_31_characters_of_a_name) {
    // Encoding accepts more than the limits, and the round trip keeps the first 31 characters, 16
    // devices and 16 codecs.
    media_gateway_info info{.name = std::string(40, 'n'), .devices = {20, device_info{}}};
    info.devices[0].codecs.assign(18, codec);
    byte_writer out;
    ASSERT_TRUE(encode_media_gateway_info(info, out));
    info.name.resize(31);
    info.devices.resize(16);
    info.devices[0].codecs.resize(16);
    EXPECT_EQ(decode_media_gateway_info(out.data()), info);
}

TEST(mgproto, compares_codecs_by_payload_type_or_name) {
    EXPECT_EQ(media_fmt_compare({"g729", 18}, {"g729a", 18}), 0);
    EXPECT_EQ(media_fmt_compare({"g729", 18}, {"g729", 96}), 0);
    // Equal payload types of 255 do not count as a match, so here only the names could have
    // matched.
    EXPECT_EQ(media_fmt_compare({"a", 255}, {"b", 255}), -1);
}

TEST(mgproto, codec_preference) {
    // Names must match exactly, in case too; unknown and repeated ones are dropped, and the order
    // given is kept. Spaces and colons separate names as commas do, but nothing after a semicolon
    // or a doubled comma is taken.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "ulaw alaw g7231 g729 g729a g729ab gsm "},
        {"gsm,ulaw,gsm,foo", "gsm ulaw "},
        {" g729 , ulaw:alaw g729a", "g729 ulaw alaw g729a "},
        {"!gsm,ULAW,x-y_z,alaw;ulaw", "alaw "},
        {"alaw,,ulaw", "alaw "},
        {"", ""},
    };
    for (const auto& [preference, expected] : cases) {
        std::string names;
        for (const media_fmt& fmt : build_mg_info(preference, "audio").codecs)
            names += fmt.name + " ";
        EXPECT_EQ(names, expected);
    }
}

TEST(mgtrans, lookups) {
    const auto name = [](const mg_item* item) { return item ? item->sdp_name : "none"; };
    EXPECT_STREQ(name(find_mg_item_by_mg("g7231")), "G723/8000");
    EXPECT_STREQ(name(find_mg_item_by_mg("g72")), "none");
    EXPECT_STREQ(name(find_mg_item_by_mg("ULAW")), "none");
    // The SDP lookup ignores case and a trailing channel count, but the clock rate must agree.
    EXPECT_STREQ(name(find_mg_item_by_sdp("g729/8000/1")), "G729/8000");
    EXPECT_STREQ(name(find_mg_item_by_sdp("PCMU/16000")), "none");
    EXPECT_STREQ(name(find_mg_item_by_pt(8)), "PCMA/8000");
    // Cut to one byte, 256 would become 0, the payload type of PCMU, so the full number must be
    // compared.
    EXPECT_STREQ(name(find_mg_item_by_pt(256)), "none");
}

TEST(rfc2833, a_key_is_five_payloads) {
    EXPECT_FALSE(rfc2833_create_event('A'));
    EXPECT_EQ(rfc2833_create_event('*').value().event, 10);
    EXPECT_EQ(rfc2833_create_event('#').value().event, 11);

    rfc2833 event = rfc2833_create_event('5').value();
    byte_writer all;
    while (const auto payload = rfc2833_fill_buffer(event))
        all.put(payload->data);
    // The second byte is the end bit 0x80 with volume 7, and the duration is 0x01E0 = 480, after
    // 160 and 320. The end goes out three times, so losing one packet does not lose it.
    const bytes end = {5, 0x87, 0x01, 0xE0};
    EXPECT_EQ(all.data(), join({{5, 7, 0, 160}, {5, 7, 0x01, 0x40}, end, end, end}));
}

} // namespace
