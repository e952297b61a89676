#include "net/stun.h"

#include "kit/log.h"
#include "platform/random.h"
#include "platform/text.h"

namespace sipua {
namespace {

enum attribute_type : uint16_t {
    mapped_address = 1,
    response_address,
    change_request,
    source_address,
    changed_address,
    username,
    password,
    message_integrity,
    error_code,
    unknown_attributes,
    reflected_from,
    first_optional = 0x8000,
};

constexpr const char* attribute_names[] = {
    "MappedAddress",  "ResponseAddress",  "ChangeRequest", "SourceAddress",
    "ChangedAddress", "Username",         "Password",      "MessageIntegrity",
    "ErrorCode",      "UnknownAttribute", "ReflectedFrom",
};

constexpr size_t header_size = 20;
constexpr size_t word_size = 4;
constexpr size_t address_size = 8;
constexpr size_t integrity_size = 20;
constexpr size_t longest_error = 263;
constexpr size_t longest_unknown_list = 16;
constexpr uint8_t family_ipv4 = 1;
constexpr uint8_t family_ipv6 = 2;
constexpr std::string_view integrity_text = "hmac-not-implemented";

const char* name_of(uint16_t known_type) {
    return attribute_names[known_type - mapped_address];
}

[[gnu::format(printf, 1, 0)]] void print_line(const char* format, va_list args) {
    print_out("%s\n", vstrfmt(format, args).c_str());
}

[[gnu::format(printf, 1, 2)]] void print_line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    print_line(format, args);
    va_end(args);
}

bytes encode(endpoint address) {
    return byte_writer().u8(0).u8(family_ipv4).be16(address.port).be32(address.ip).take();
}

bytes encode(uint32_t flags) {
    return byte_writer().be32(flags).take();
}

bytes encode(std::string_view text) {
    return to_bytes(as_bytes(text));
}

bytes encode(const stun_error& error) {
    return byte_writer().be16(0).u8(error.error_class).u8(error.number).put(error.reason).take();
}

bytes encode(const std::vector<uint16_t>& types) {
    byte_writer out;
    for (const uint16_t type : types)
        out.be16(type);
    return out.take();
}

// Texts are never traced: they may be credentials.
template <typename Value>
void trace(const char* verb, uint16_t type, const Value& value) {
    if constexpr (std::is_same_v<Value, endpoint>) {
        print_out("%s %s: ", verb, name_of(type));
        printStunAddress4(value);
    } else if constexpr (std::is_same_v<Value, uint32_t>) {
        print_line("%s %s: %x", verb, name_of(type), value);
    } else {
        print_line("%s %s", verb, name_of(type));
    }
}

std::optional<endpoint> parse_address(byte_reader in) {
    if (in.remaining() != address_size)
        return std::nullopt;
    in.skip(1);
    const uint8_t family = in.u8();
    const uint16_t port = in.be16();
    if (family == family_ipv4)
        return endpoint{in.be32(), port};
    if (family == family_ipv6)
        print_line("ipv6 not supported");
    else
        print_line("bad address family: %x", family);
    return std::nullopt;
}

std::optional<uint32_t> parse_flags(byte_reader in) {
    if (in.remaining() != word_size)
        return std::nullopt;
    return in.be32();
}

std::optional<std::string> parse_text(byte_reader in) {
    if (in.remaining() >= STUN_MAX_STRING || in.remaining() % word_size != 0)
        return std::nullopt;
    return std::string(as_text(in.rest()));
}

std::optional<bytes> parse_integrity(byte_reader in) {
    if (in.remaining() != integrity_size)
        return std::nullopt;
    return to_bytes(in.rest());
}

std::optional<stun_error> parse_error(byte_reader in) {
    if (in.remaining() < word_size || in.remaining() > longest_error)
        return std::nullopt;
    in.skip(2);
    return stun_error{in.u8(), in.u8(), std::string(as_text(in.rest()))};
}

std::optional<std::vector<uint16_t>> parse_type_list(byte_reader in) {
    if (in.remaining() > longest_unknown_list || in.remaining() % word_size != 0)
        return std::nullopt;
    std::vector<uint16_t> types;
    while (in.remaining() > 0)
        types.push_back(in.be16());
    return types;
}

bool parse_attribute(stun_msg& msg, uint16_t type, byte_view value, bool verbose) {
    const auto into = [&](auto& field, auto parse) {
        field = parse(byte_reader(value));
        if (!field)
            print_line("problem parsing %s", name_of(type));
        else if (verbose)
            trace("Parsed", type, *field);
        return field.has_value();
    };
    switch (type) {
    case mapped_address:
        return into(msg.mapped_address, parse_address);
    case response_address:
        return into(msg.response_address, parse_address);
    case change_request:
        return into(msg.change_request, parse_flags);
    case source_address:
        return into(msg.source_address, parse_address);
    case changed_address:
        return into(msg.changed_address, parse_address);
    case username:
        return into(msg.username, parse_text);
    case password:
        return into(msg.password, parse_text);
    case message_integrity:
        return into(msg.message_integrity, parse_integrity);
    case error_code:
        return into(msg.error_code, parse_error);
    case unknown_attributes:
        return into(msg.unknown_attributes, parse_type_list);
    case reflected_from:
        return into(msg.reflected_from, parse_address);
    default:
        return type >= first_optional;
    }
}

// One draw from the system's random source, not from a generator seeded with the time: a
// transaction id that a host off the path could guess would let it forge our public address.
uint32_t stunRand() {
    return random_u32();
}

} // namespace

void printStunAddress4(endpoint address) {
    print_line("%s", endpoint_text(address).c_str());
}

stun_msg stunBuildReqSimple(std::string_view username, bool change_port, bool change_ip,
                            uint8_t id) {
    stun_msg msg;
    msg.type = stun_binding_request;
    byte_writer draws;
    for (size_t draw = 0; draw < msg.id.size() / 4; ++draw)
        draws.le32(stunRand());
    std::ranges::copy(draws.data(), msg.id.begin());
    if (id != 0)
        msg.id[0] = id;
    msg.change_request = (change_port ? stun_change_port : 0) | (change_ip ? stun_change_ip : 0);
    if (!username.empty())
        msg.username = username;
    return msg;
}

bytes stunEncodeMessage(const stun_msg& msg, std::string_view password, bool verbose) {
    if (verbose)
        print_line("Encoding stun message: ");
    byte_writer body;
    const auto put = [&](attribute_type type, const auto& field) {
        if (!field)
            return;
        if (verbose)
            trace("Encoding", type, *field);
        const bytes value = encode(*field);
        body.be16(type).be16(value.size()).put(value);
    };
    put(mapped_address, msg.mapped_address);
    put(response_address, msg.response_address);
    put(change_request, msg.change_request);
    put(source_address, msg.source_address);
    put(changed_address, msg.changed_address);
    put(username, msg.username);
    put(attribute_type::password, msg.password);
    put(error_code, msg.error_code);
    put(unknown_attributes, msg.unknown_attributes);
    put(reflected_from, msg.reflected_from);
    if (!password.empty())
        put(message_integrity, std::optional(integrity_text));
    return byte_writer().be16(msg.type).be16(body.size()).put(msg.id).put(body.data()).take();
}

std::optional<stun_msg> stunParseMessage(byte_view data, bool verbose) {
    if (data.size() < header_size) {
        print_line("Bad message");
        return std::nullopt;
    }
    byte_reader in(data);
    stun_msg msg;
    msg.type = in.be16();
    const uint16_t length = in.be16();
    std::ranges::copy(in.take(msg.id.size()), msg.id.begin());
    if (length != in.remaining()) {
        print_line("Message header length doesn't match message size: %d - %d", length,
                   static_cast<int>(data.size()));
        return std::nullopt;
    }
    while (in.remaining() > 0) {
        const uint16_t type = in.be16();
        const byte_view value = in.take(in.be16());
        if (!in.ok()) {
            print_line("claims attribute is larger than size of message (attribute type=%x)", type);
            return std::nullopt;
        }
        if (!parse_attribute(msg, type, value, verbose))
            return std::nullopt;
    }
    return msg;
}

} // namespace sipua
