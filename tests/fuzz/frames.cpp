// A datagram from anyone, through every cipher and the STUN, relay and DNS decoders.
#include "check.h"
#include "net/ciphers.h"
#include "net/relay_wire.h"
#include "net/resolver.h"
#include "net/stun.h"
#include "support/temp_root.h"

using namespace sipua;

namespace {

std::vector<cipher_settings> every_cipher() {
    // Nothing is written to this root, so the secrets are loaded as on a device without settings.
    const temp_root no_settings;
    std::vector<cipher_settings> all;
    // Pointers to the flags, so each entry of the result has exactly one cipher switched on and a
    // failure points to that cipher.
    for (const auto cipher :
         {&cipher_settings::rc4, &cipher_settings::fast, &cipher_settings::et263,
          &cipher_settings::vos, &cipher_settings::avs, &cipher_settings::n2c}) {
        cipher_settings& settings = all.emplace_back();
        settings.*cipher = true;
        settings.vos_id_of = [](std::string_view) { return "101"; };
        settings.vos_password_of = [](std::string_view) { return "secret"; };
        check(load_cipher_secrets(settings));
    }
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first input and kept, because loading the secrets for each input would slow the
    // fuzzer.
    static std::vector<cipher_settings> ciphers = every_cipher();
    const byte_view datagram(data, size);
    // The fast cipher pads with blanks, and no cipher frames the very shortest datagrams.
    const bool survives = size > 8 && data[0] != ' ';
    for (cipher_settings& cipher : ciphers) {
        // The type comes from the input alone, so a failing input fails again: 12 bytes give type
        // 2, and the range is 0 to 4.
        cipher.et263_type = static_cast<int>(size % 5);
        // The raw bytes need only be endured, so the result is dropped; the next line demands a
        // faithful round trip.
        decipher_datagram(cipher, datagram);
        const auto again = decipher_datagram(cipher, encipher_datagram(cipher, datagram));
        check(!survives || again == to_bytes(datagram));
    }
    stunParseMessage(datagram, true);
    socks_parse_reply(datagram);
    socks_parse_message(datagram, 0x5A);
    decode_dns_answer(datagram);
    return 0;
}
