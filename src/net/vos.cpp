#include "net/vos.h"

#include "kit/log.h"
#include "net/rc4.h"
#include "platform/text.h"

namespace sipua {
namespace {

constexpr uint16_t vos_magic = 0x4B53;
constexpr uint16_t algorithm_rc4 = 1;
constexpr uint8_t id_type_number = 0;
constexpr size_t id_prefix_size = 2; // its type and its length

struct vos_frame {
    std::string id;
    byte_view payload;
};

void vos_put_header(byte_writer& out, size_t length) {
    out.be16(vos_magic).be16(0).be16(algorithm_rc4).be16(length);
}

bool vos_take_header(byte_reader& in) {
    const uint16_t magic = in.be16();
    const uint16_t reserved = in.be16();
    const uint16_t algorithm = in.be16();
    const uint16_t length = in.be16();
    if (!in.ok())
        return false;
    LOG("protocol id = %x", magic);
    LOG("reserve = %x", reserved);
    LOG("algorithm = %x", algorithm);
    LOG("length = %x", length);
    return magic == vos_magic && length == in.remaining();
}

std::optional<vos_frame> vos_parse(byte_view frame) {
    byte_reader in(frame);
    if (!vos_take_header(in))
        return std::nullopt;
    const uint8_t id_type = in.u8();
    const uint8_t id_length = in.u8();
    const std::string id = in.text(id_length);
    if (!in.ok())
        return std::nullopt;
    LOG("identifier type = %x", id_type);
    LOG("identifier length = %x", id_length);
    LOG("identifier = %s", id.empty() ? "NULL" : blank_controls(id).c_str());
    return vos_frame{id, in.rest()};
}

// The identifier and the key of one datagram, and what they made of it.
struct vos_crypt {
    std::string identifier;
    std::string password;
    bytes output;
};

// Lets go of the key and of the output, which the caller has taken, with a line for each.
bytes vos_crypt_release(vos_crypt& crypt) {
    crypt.password.clear();
    LOG_CHECKPOINT();
    bytes output = std::move(crypt.output);
    LOG_CHECKPOINT();
    return output;
}

std::optional<vos_crypt> create_voscrypt(const std::string& identifier,
                                         const std::optional<std::string>& password) {
    if (identifier.size() > UINT8_MAX || !password) {
        LOG_FAILED();
        return std::nullopt;
    }
    return vos_crypt{identifier, *password, {}};
}

void vos_crypt_encrypt(vos_crypt& crypt, byte_view payload) {
    byte_writer out;
    vos_put_header(out, id_prefix_size + crypt.identifier.size() + payload.size());
    crypt.output = out.u8(id_type_number)
                       .u8(crypt.identifier.size())
                       .put(crypt.identifier)
                       .put(rc4_datagram(crypt.password, payload))
                       .take();
}

} // namespace

std::optional<bytes> vos_encrypt(byte_view datagram, const vos_id_lookup& id_of,
                                 const vos_password_lookup& password_of) {
    const std::string id = id_of(as_text(datagram));
    if (id.empty()) {
        LOG_FAILED();
        return std::nullopt;
    }
    LOG("ID=%s", blank_controls(id).c_str());
    auto crypt = create_voscrypt(id, password_of(id));
    if (!crypt)
        return std::nullopt;
    vos_crypt_encrypt(*crypt, datagram);
    return vos_crypt_release(*crypt);
}

std::optional<bytes> vos_decrypt(byte_view frame, const vos_password_lookup& password_of) {
    const auto parsed = vos_parse(frame);
    if (!parsed) {
        LOG_FAILED();
        return std::nullopt;
    }
    const auto password = password_of(parsed->id);
    if (!password) {
        LOG("can not get password!");
        return std::nullopt;
    }
    vos_crypt crypt{parsed->id, *password, rc4_datagram(*password, parsed->payload)};
    return vos_crypt_release(crypt);
}

} // namespace sipua
