#include "net/relay_wire.h"

#include "platform/md5.h"

namespace sipua {
namespace {

constexpr uint8_t socks_version = 5;
constexpr uint8_t auth_version = 1;
constexpr uint8_t address_ipv4 = 1;
constexpr uint8_t mark_datagram = 0x00;
constexpr uint8_t mark_private = 0xDB;
constexpr uint8_t code_keepalive = 0;
constexpr uint8_t code_keepalive_answer = 1;

// Requests, replies, keepalives and datagram headers all have this shape.
struct header {
    uint8_t mark = 0;
    uint8_t code = 0;
    uint8_t fragment = 0;
    uint8_t address_type = 0;
    endpoint address;
};

header take_header(byte_reader& in) {
    return {in.u8(), in.u8(), in.u8(), in.u8(), {in.be32(), in.be16()}};
}

bytes make_header(uint8_t mark, uint8_t code, endpoint address) {
    byte_writer out;
    out.u8(mark).u8(code).u8(0).u8(address_ipv4).be32(address.ip).be16(address.port);
    return out.take();
}

socks_kind private_kind(uint8_t code) {
    if (code == code_keepalive)
        return socks_kind::keepalive;
    return code == code_keepalive_answer ? socks_kind::keepalive_answer : socks_kind::other_private;
}

socks_message without_payload(socks_kind kind, int error = 0) {
    return {kind, error, {}, {}};
}

} // namespace

bytes socks_method_selection(bool offer_private) {
    constexpr auto password = static_cast<uint8_t>(socks_method::password);
    if (offer_private)
        return {socks_version, 2, static_cast<uint8_t>(socks_method::private_digest), password};
    return {socks_version, 1, password};
}

bytes socks_password_request(std::string_view user, std::string_view password) {
    byte_writer out;
    out.u8(auth_version).u8(user.size()).put(user).u8(password.size()).put(password);
    return out.take();
}

bytes socks_private_request(std::string_view user, std::string_view password, uint32_t nonce) {
    const md5_digest digest = MD5(byte_writer().put(user).be32(nonce).put(password).data());
    return byte_writer().u8(auth_version).u8(user.size()).put(user).be32(nonce).put(digest).take();
}

bytes socks_request(socks_command command, endpoint address) {
    return make_header(socks_version, static_cast<uint8_t>(command), address);
}

socks_reply socks_parse_reply(byte_view message) {
    byte_reader in(message);
    const header reply = take_header(in);
    if (!in.ok() || reply.address_type != address_ipv4)
        return {reply.code, std::nullopt};
    return {reply.code, reply.address};
}

bytes socks_keepalive() {
    return make_header(mark_private, code_keepalive, {});
}

bytes socks_keepalive_answer() {
    return make_header(mark_private, code_keepalive_answer, {});
}

bytes socks_xor(byte_view payload, uint8_t key) {
    bytes result = to_bytes(payload);
    for (uint8_t& byte : result)
        byte ^= key;
    return result;
}

bytes socks_datagram(endpoint destination, byte_view payload, uint8_t key) {
    byte_writer out;
    return out.put(make_header(mark_datagram, 0, destination)).put(socks_xor(payload, key)).take();
}

socks_message socks_parse_message(byte_view data, uint8_t key) {
    byte_reader in(data);
    const header head = take_header(in);
    if (!in.ok())
        return without_payload(socks_kind::error, EDOM);
    if (head.mark == mark_private)
        return without_payload(private_kind(head.code));
    if (head.mark == mark_datagram && head.code != 0)
        return without_payload(socks_kind::error, head.code);
    if (head.mark != mark_datagram || head.fragment != 0 || head.address_type != address_ipv4)
        return without_payload(socks_kind::error, EDOM);
    return {socks_kind::payload, 0, head.address, socks_xor(in.rest(), key)};
}

} // namespace sipua
