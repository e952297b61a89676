#include "net/ciphers.h"

#include <charconv>

#include "kit/log.h"
#include "net/et263.h"
#include "net/rc4.h"
#include "platform/files.h"
#include "platform/syscfg.h"

namespace sipua {
namespace {

constexpr const char* default_fast_key = "5e91c7d2438fb06a19e5d37c82f4a16b";
constexpr size_t shortest_fast_datagram = 3;

std::optional<bytes> parse_hex(std::string_view text) {
    bytes result;
    for (; text.size() >= 2; text.remove_prefix(2)) {
        const char* end = text.data() + 2;
        if (std::from_chars(text.data(), end, result.emplace_back(), 16).ptr != end)
            return std::nullopt;
    }
    return text.empty() ? std::optional(result) : std::nullopt;
}

// An empty setting is no setting.
std::optional<std::string> setting(const char* name) {
    auto value = getsyscfg(name);
    return value && !value->empty() ? value : std::nullopt;
}

bool load_fast_key(xtea_key& key) {
    const auto raw = parse_hex(setting("SIP_FAST_KEY").value_or(default_fast_key));
    if (raw && set_crypto_key(key, *raw))
        return true;
    LOG(RED("SIP_FAST_KEY must be 32 hex digits"));
    return false;
}

std::optional<bytes> read_table(const char* setting, const std::string& path, size_t size) {
    const auto content = read_file(path);
    if (!content) {
        LOG(RED("%s: cannot read \"%s\": %m"), setting, path.c_str());
        return std::nullopt;
    }
    if (content->size() != size) {
        LOG(RED("%s: \"%s\" must hold %zu bytes, not %zu"), setting, path.c_str(), size,
            content->size());
        return std::nullopt;
    }
    return to_bytes(as_bytes(*content));
}

bool load_avs_table(avs_table& table) {
    constexpr const char* name = "SIP_AVS_TABLE";
    const auto path = setting(name);
    if (!path) {
        table = default_avs_table();
        return true;
    }
    const auto content = read_table(name, *path, table.size());
    if (content)
        std::ranges::copy(*content, table.begin());
    return content.has_value();
}

bool load_n2c_table(n2c_ctx& ctx) {
    constexpr const char* name = "SIP_N2C_TABLE";
    const auto path = setting(name);
    if (!path) {
        ctx = init_security_map();
        return true;
    }
    const auto content = read_table(name, *path, MapSize);
    if (!content)
        return false;
    const auto loaded = create_n2c_crypt(*content);
    if (!loaded) {
        LOG(RED("%s: \"%s\" must hold every byte value once"), name, path->c_str());
        return false;
    }
    ctx = *loaded;
    return true;
}

bytes or_unchanged(std::optional<bytes> result, byte_view original) {
    return result ? std::move(*result) : to_bytes(original);
}

} // namespace

bool load_cipher_secrets(cipher_settings& ciphers) {
    return (!ciphers.fast || load_fast_key(ciphers.fast_key)) &&
           (!ciphers.avs || load_avs_table(ciphers.Secret_Data)) &&
           (!ciphers.n2c || load_n2c_table(ciphers.n2c_crypt));
}

// A frame too long for its 16-bit length field is too long for UDP as well, so it never leaves.
bytes encipher_datagram(const cipher_settings& ciphers, byte_view datagram) {
    if (ciphers.fast && datagram.size() >= shortest_fast_datagram)
        return fast_wrap(ciphers.fast_key, datagram);
    if (ciphers.rc4)
        return rc4_datagram(ciphers.rc4_key, datagram);
    if (ciphers.et263)
        return et263_crypt(ciphers.et263_type, ciphers.et263_depth, datagram);
    if (ciphers.vos)
        return or_unchanged(vos_encrypt(datagram, ciphers.vos_id_of, ciphers.vos_password_of),
                            datagram);
    if (ciphers.avs)
        return or_unchanged(avs_encrypt(ciphers.Secret_Data, datagram), datagram);
    if (ciphers.n2c)
        return or_unchanged(n2c_map_encrypt(ciphers.n2c_crypt, datagram), datagram);
    return to_bytes(datagram);
}

std::optional<bytes> decipher_datagram(const cipher_settings& ciphers, byte_view received) {
    if (ciphers.et263)
        return et263_crypt(ciphers.et263_type, ciphers.et263_depth, received);
    if (ciphers.vos)
        return or_unchanged(vos_decrypt(received, ciphers.vos_password_of), received);
    if (ciphers.avs)
        return or_unchanged(avs_decrypt(ciphers.Secret_Data, received), received);
    if (ciphers.n2c)
        return or_unchanged(n2c_map_decrypt(ciphers.n2c_crypt, received), received);
    if (ciphers.rc4)
        return rc4_datagram(ciphers.rc4_key, received);
    if (ciphers.fast && received.size() >= fast_block_size)
        return fast_unwrap(ciphers.fast_key, received);
    return to_bytes(received);
}

} // namespace sipua
