#include "media/mgproto.h"

#include <algorithm>

#include "platform/text.h"

namespace sipua {

namespace {

constexpr size_t name_size = 32;
constexpr size_t media_fmt_size = 51;
constexpr size_t max_devices = 16;
constexpr size_t max_codecs = 16;

// A count byte, then the records.
template <typename Record, typename Encoder>
bool encode_list(const std::vector<Record>& records, Encoder encode, byte_writer& out) {
    out.u8(records.size());
    return records.size() <= UINT8_MAX &&
           std::ranges::all_of(records, [&](const Record& record) { return encode(record, out); });
}

bool is_token_character(char c) {
    return is_alphanumeric(c) || c == '_' || c == '-' || c == '!';
}

// Takes the next name and its separator off the list. An empty result ends the list.
std::string_view codec_pref_next_token(std::string_view& list) {
    list = trim_left(list);
    const std::string_view token(list.begin(), std::ranges::find_if_not(list, is_token_character));
    list = trim_left(list.substr(token.size()));
    if (list.starts_with(',') || list.starts_with(':'))
        list.remove_prefix(1);
    return token;
}

} // namespace

// clang-format off
const std::array<media_fmt, 7> builtin_media_fmts = {{
    // name  payload bitrate clock  bytes samples frames ms
    {"ulaw",    0,   65536,  8000,  8,    8,      20,    1},
    {"alaw",    8,   65536,  8000,  8,    8,      20,    1},
    {"g7231",   4,   6554,   8000,  24,   240,    1,     30},
    {"g729",    18,  8192,   8000,  10,   80,     2,     10},
    {"g729a",   18,  8192,   8000,  10,   80,     2,     10},
    {"g729ab",  18,  8192,   8000,  10,   80,     2,     10},
    {"gsm",     3,   13200,  8000,  33,   160,    1,     20},
}};
// clang-format on

void encode_sin(const std::optional<endpoint>& address, byte_writer& out) {
    const endpoint where = address.value_or(endpoint{});
    out.be32(where.ip).be16(where.port);
}

std::optional<endpoint> decode_sin(byte_reader& in) {
    const endpoint where{.ip = in.be32(), .port = in.be16()};
    if (where == endpoint{})
        return std::nullopt;
    return where;
}

bool encode_media_fmt(const media_fmt& fmt, byte_writer& out) {
    out.text(fmt.name, name_size).u8(fmt.payload_type).le32(fmt.bitrate).zeros(1);
    out.le32(fmt.clock_rate).le16(fmt.frame_bytes).le16(fmt.frame_samples);
    out.le16(fmt.frames_per_packet).le16(fmt.frame_ms).zeros(1);
    return !fmt.name.empty();
}

std::optional<media_fmt> decode_media_fmt(byte_reader& in) {
    media_fmt fmt;
    fmt.name = in.text(name_size);
    fmt.payload_type = in.u8();
    fmt.bitrate = in.le32();
    in.skip(1);
    fmt.clock_rate = in.le32();
    fmt.frame_bytes = in.le16();
    fmt.frame_samples = in.le16();
    fmt.frames_per_packet = in.le16();
    fmt.frame_ms = in.le16();
    in.skip(1);
    if (!in.ok())
        return std::nullopt;
    return fmt;
}

bool encode_channel_info(const channel_info& info, byte_writer& out) {
    out.le32(info.channel_id).le32(info.kind).u8(info.mode);
    for (const auto& address : {info.local_rtp, info.local_rtcp, info.remote_rtp, info.remote_rtcp})
        encode_sin(address, out);
    return !info.codec || encode_media_fmt(*info.codec, out);
}

std::optional<channel_info> decode_channel_info(byte_view record) {
    byte_reader in(record);
    channel_info info{.channel_id = in.le32(), .kind = in.le32(), .mode = in.u8()};
    for (auto* address : {&info.local_rtp, &info.local_rtcp, &info.remote_rtp, &info.remote_rtcp})
        *address = decode_sin(in);
    if (in.remaining() > 0)
        info.codec = decode_media_fmt(in);
    if (!in.ok())
        return std::nullopt;
    return info;
}

bool encode_device_info(const device_info& device, byte_writer& out) {
    out.u8(static_cast<uint8_t>(device.kind)).text(device.name, name_size);
    return encode_list(device.codecs, encode_media_fmt, out);
}

std::optional<device_info> decode_device_info(byte_reader& in) {
    device_info device{.kind = static_cast<device_kind>(in.u8()), .name = in.text(name_size)};
    const size_t count = in.u8();
    if (!in.ok() || device.kind < device_kind::audio || device.kind > device_kind::data)
        return std::nullopt;
    while (device.codecs.size() < std::min(count, max_codecs)) {
        auto codec = decode_media_fmt(in);
        if (!codec)
            return std::nullopt;
        device.codecs.push_back(std::move(*codec));
    }
    // The next device starts behind the surplus codecs, of which a reply that was cut lacks some.
    in.skip(std::min((count - device.codecs.size()) * media_fmt_size, in.remaining()));
    return device;
}

bool encode_media_gateway_info(const media_gateway_info& info, byte_writer& out) {
    out.text(info.name, name_size).zeros(1).u8(info.attribute);
    return encode_list(info.devices, encode_device_info, out);
}

std::optional<media_gateway_info> decode_media_gateway_info(byte_view record) {
    byte_reader in(record);
    media_gateway_info info{.name = in.text(name_size)};
    in.skip(1);
    info.attribute = in.u8();
    const size_t count = std::min<size_t>(in.u8(), max_devices);
    if (!in.ok())
        return std::nullopt;
    while (info.devices.size() < count) {
        auto device = decode_device_info(in);
        if (!device)
            return std::nullopt;
        info.devices.push_back(std::move(*device));
    }
    return info;
}

int media_fmt_compare(const media_fmt& a, const media_fmt& b) {
    const bool same_type = a.payload_type != no_payload_type && a.payload_type == b.payload_type;
    return same_type || a.name == b.name ? 0 : -1;
}

device_info build_mg_info(const std::optional<std::string>& codec_preference,
                          std::string_view device_name) {
    device_info device{.name = std::string(device_name)};
    if (!codec_preference) {
        device.codecs.assign(builtin_media_fmts.begin(), builtin_media_fmts.end());
        return device;
    }
    std::string_view list = *codec_preference;
    for (std::string_view name; !(name = codec_pref_next_token(list)).empty();) {
        const auto named = [&](const media_fmt& fmt) { return fmt.name == name; };
        if (std::ranges::none_of(device.codecs, named))
            std::ranges::copy_if(builtin_media_fmts, std::back_inserter(device.codecs), named);
    }
    return device;
}

} // namespace sipua
