#include "net/ciphers.h"

#include <gmock/gmock.h>

#include <numeric>

#include "kit/log.h"
#include "net/et263.h"
#include "net/rc4.h"
#include "platform/md5.h"
#include "platform/paths.h"
#include "platform/syscfg.h"
#include "support/fake_clock.h"
#include "support/temp_root.h"
#include "wire_samples.h"

using namespace sipua;
using testing::HasSubstr;

namespace {

using cipher = bool cipher_settings::*;
constexpr cipher rc4 = &cipher_settings::rc4, fast = &cipher_settings::fast,
                 et263 = &cipher_settings::et263, vos = &cipher_settings::vos,
                 avs = &cipher_settings::avs, n2c = &cipher_settings::n2c;

const bytes sip = ascii("OPTIONS sip:a");

class ciphers : public testing::Test {
protected:
    cipher_settings with(const std::vector<cipher>& on) {
        cipher_settings settings;
        for (const cipher one : on)
            settings.*one = true;
        settings.rc4_key = "key";
        settings.vos_id_of = [this](std::string_view) { return number; };
        settings.vos_password_of = [](std::string_view id) {
            return id == "8001" ? std::optional<std::string>("secret") : std::nullopt;
        };
        loaded = load_cipher_secrets(settings);
        return settings;
    }

    void supply_table(const char* setting, const bytes& content) {
        root.write("/etc/table", as_text(content));
        setsyscfg(setting, ata_path("/etc/table"));
    }

    temp_root root;
    fake_clock clock;
    std::string number = "8001";
    bool loaded = false;
};

bytes counting(size_t size, uint8_t first = 0) {
    bytes result(size);
    std::iota(result.begin(), result.end(), first);
    return result;
}

} // namespace

TEST_F(ciphers, rc4_gives_the_keystreams_of_rfc_6229) {
    const std::tuple<size_t, const char*, const char*> vectors[] = {
        {5, "b2396305f03dc027ccc3524a0a1118a8", "ff25b58995996707e51fbdf08b34d875"},
        {16, "9ac7cc9a609d1ef7b2932899cde41b97", "a36a4c301ae8ac13610ccbc12256cacc"},
        {32, "eaa6bd25880bf93d3f5d1e4ca2611d91", "f3e4c0a2e02d1d01f7f0a74618af2b48"},
    };
    for (const auto& [key_size, at_0, at_4096] : vectors) {
        const bytes stream = rc4_datagram(as_text(counting(key_size, 1)), bytes(4112));
        EXPECT_EQ(part(stream, 0, 16), hex(at_0));
        EXPECT_EQ(part(stream, 4096), hex(at_4096));
    }
    EXPECT_EQ(rc4_datagram("", bytes(8)), hex("de188941a3375d3a")) << "the key 0";
}

TEST_F(ciphers, vos_frames_carry_the_number_and_use_its_password) {
    const bytes datagram = counting(500);
    const bytes frame =
        hex("4b53 0000 0001 01fa 00 04") + ascii("8001") + rc4_datagram("secret", datagram);
    EXPECT_EQ(encipher_datagram(with({vos}), datagram), frame);
    EXPECT_EQ(decipher_datagram(with({vos}), frame), datagram);
    EXPECT_EQ(decipher_datagram(with({vos}), hex("4b53 ffff ffff 01fa ff") + part(frame, 9)),
              datagram);

    for (const char* foreign : {"", "8002"}) {
        number = foreign;
        EXPECT_EQ(encipher_datagram(with({vos}), sip), sip);
    }
}

TEST_F(ciphers, what_is_no_frame_stays_untouched) {
    const std::pair<cipher, bytes> cases[] = {
        {vos, sip},
        {vos, hex("4b53 0000 0001 00")},
        {vos, hex("4b53 0000 0001 0000")},
        {vos, hex("4b54 0000 0001 0007 00 04") + ascii("8001x")},
        {vos, hex("4b53 0000 0001 0006 00 04") + ascii("8001x")},
        {vos, hex("4b53 0000 0001 0008 00 04") + ascii("8001x")},
        {vos, hex("4b53 0000 0001 0006 00 05") + ascii("8001")},
        {vos, hex("4b53 0000 0001 0007 00 04") + ascii("8002x")},
        {avs, sip},
        {avs, TKPT_Secret(default_avs_table(), {}, 1, 2)},
        {avs, TKPT_Secret(default_avs_table(), sip, 1, 2) + hex("00")},
        {n2c, sip},
        {n2c, hex("0002 0005 0102030405")},
        {n2c, hex("0001 0004 01020304")},
        {n2c, hex("0001 0006 0102030405")},
        {fast, ascii("7 bytes")},
    };
    for (const auto& [on, received] : cases)
        EXPECT_EQ(decipher_datagram(with({on}), received), received);
    for (const cipher on : {avs, n2c})
        EXPECT_EQ(encipher_datagram(with({on}), {}), bytes{});
}

// The expected frames come from an XTEA that gives the published vector when run for 32 cycles.
TEST_F(ciphers, fast_is_xtea_with_8_cycles_under_the_configured_key) {
    EXPECT_EQ(encipher_datagram(with({fast}), sip), hex("a8ad7e7588e30bec 4c02d660a743c85f"));
    setsyscfg("SIP_FAST_KEY", "000102030405060708090a0b0C0D0E0F");
    EXPECT_EQ(encipher_datagram(with({fast}), sip), hex("45b9ac9df09b2b67 860c34079a5e13ed"));
}

TEST_F(ciphers, fast_pads_to_whole_blocks_and_drops_anything_else) {
    const cipher_settings settings = with({fast});
    for (const auto& [size, padded] : {std::pair{2u, 2u}, {3, 8}, {7, 16}, {22, 24}, {23, 32}}) {
        const bytes datagram(size, 0);
        const bytes frame = encipher_datagram(settings, datagram);
        EXPECT_EQ(frame.size(), padded);
        EXPECT_EQ(decipher_datagram(settings, frame), datagram);
    }
    EXPECT_EQ(decipher_datagram(settings, sip), std::nullopt);

    bytes blanks(8, ' ');
    ASSERT_TRUE(fast_encrypt(settings.fast_key, blanks));
    EXPECT_EQ(decipher_datagram(settings, blanks), bytes{});
}

TEST_F(ciphers, et263_reorders_whole_units_within_its_depth) {
    const std::tuple<int, int, const char*> cases[] = {
        {1, 40, "06070405020300010809"}, {2, 40, "09080706050403020100"},
        {3, 40, "02030001060704050809"}, {4, 40, "01000302050407060908"},
        {9, 40, "06070405020300010809"}, {1, 7, "02030001040506070809"},
        {2, 5, "03020100040506070809"},  {1, 3, "00010203040506070809"},
        {2, -1, "00010203040506070809"},
    };
    for (const auto& [type, depth, result] : cases)
        EXPECT_EQ(et263_crypt(type, depth, counting(10)), hex(result)) << type << " " << depth;
}

TEST_F(ciphers, avs_and_n2c_use_the_supplied_tables) {
    supply_table("SIP_AVS_TABLE", counting(4096));
    const bytes frame = hex("02 80 a0b2 a2a3a4a5a6a7a8a9aaabacadaeaf a0");
    EXPECT_EQ(TKPT_Secret(with({avs}).Secret_Data, bytes(15), 2, 0x80), frame);
    EXPECT_EQ(decipher_datagram(with({avs}), frame), bytes(15));

    supply_table("SIP_N2C_TABLE", counting(256, 1));
    EXPECT_EQ(encipher_datagram(with({n2c}), ascii("HAL90")), hex("0001 0005") + ascii("IBM:1"));
    EXPECT_EQ(decipher_datagram(with({n2c}), hex("0001 0005") + ascii("IBM:1")), ascii("HAL90"));
}

TEST_F(ciphers, the_built_in_tables_never_change) {
    const cipher_settings settings = with({avs, n2c});
    EXPECT_EQ(to_bytes(MD5(settings.Secret_Data)), hex("27e4c9583055ee5fa29ad323f9e40410"));
    EXPECT_EQ(to_bytes(MD5(settings.n2c_crypt.EncodeMapTable)),
              hex("d122df521b652eab0ddf89ac6414e534"));
}

TEST_F(ciphers, avs_changes_its_row_by_the_second_and_leaves_rand_alone) {
    const cipher_settings settings = with({avs});
    std::srand(7);
    const int undisturbed = std::rand();
    std::srand(7);
    const bytes first = encipher_datagram(settings, sip);
    EXPECT_EQ(std::rand(), undisturbed);
    EXPECT_EQ(encipher_datagram(settings, sip), first);
    clock.advance(1s);
    EXPECT_NE(encipher_datagram(settings, sip), first);
}

TEST_F(ciphers, a_bad_secret_fails_only_its_own_cipher_and_is_not_logged) {
    const auto expect_refusal = [&](cipher on, const char* message) {
        log_flush();
        testing::internal::CaptureStderr();
        with({on});
        log_flush();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(loaded) << message;
        EXPECT_THAT(log, AllOf(HasSubstr(message), Not(HasSubstr("c0ffee"))));
    };
    for (const std::string tail : {"", "0", "0g", "-1", "000", "0000"}) {
        setsyscfg("SIP_FAST_KEY", "c0ffeec0ffeec0ffeec0ffeec0ffee" + tail);
        expect_refusal(fast, "SIP_FAST_KEY must be 32 hex digits");
    }
    setsyscfg("SIP_AVS_TABLE", ata_path("/absent"));
    expect_refusal(avs, "SIP_AVS_TABLE: cannot read");
    supply_table("SIP_AVS_TABLE", bytes(4097));
    expect_refusal(avs, "must hold 4096 bytes");
    supply_table("SIP_N2C_TABLE", counting(255));
    expect_refusal(n2c, "must hold 256 bytes");
    supply_table("SIP_N2C_TABLE", counting(255) + hex("00"));
    expect_refusal(n2c, "every byte value once");

    with({rc4, et263, vos});
    EXPECT_TRUE(loaded);
}

TEST_F(ciphers, sending_and_receiving_have_their_own_precedence) {
    for (std::vector on{fast, rc4, et263, vos, avs, n2c}; !on.empty(); on.erase(on.begin()))
        EXPECT_EQ(encipher_datagram(with(on), sip), encipher_datagram(with({on[0]}), sip));
    for (std::vector on{et263, vos, avs, n2c, rc4, fast}; !on.empty(); on.erase(on.begin())) {
        const bytes frame = encipher_datagram(with({on[0]}), sip);
        EXPECT_NE(frame, sip);
        EXPECT_EQ(decipher_datagram(with(on), frame), sip);
    }
    EXPECT_EQ(encipher_datagram(with({fast, rc4}), ascii("\r\n")),
              rc4_datagram("key", ascii("\r\n")));
}

TEST_F(ciphers, damaged_and_oversized_frames_are_read_within_bounds) {
    std::minstd_rand random;
    log_flush();
    testing::internal::CaptureStderr();
    for (const cipher on : {rc4, fast, et263, vos, avs, n2c}) {
        const cipher_settings settings = with({on});
        const bytes sample = encipher_datagram(settings, sip);
        for (int round = 0; round < 1000; ++round) {
            const bytes frame = round ? damaged(sample, random) : sample + bytes(65536);
            EXPECT_LE(decipher_datagram(settings, frame).value_or(bytes{}).size(), frame.size());
        }
    }
    log_flush();
    testing::internal::GetCapturedStderr();
}
