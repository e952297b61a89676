#include "session/media_format.h"

#include "media/mgtrans.h"
#include "platform/text.h"

namespace sipua {
namespace {

bool is_available(const mg_item* row) {
    return row && !row->full_name.empty();
}

uint32_t clock_rate_in(std::string_view encoding) {
    return std::max(to_int(after(encoding, '/')), 0);
}

media_fmt format_of(const mg_item& row, const sdp_stream& stream) {
    media_fmt format{.name = row.full_name,
                     .payload_type = row.payload_type,
                     .clock_rate = clock_rate_in(row.sdp_name),
                     .frame_bytes = row.frame_bytes,
                     .frames_per_packet = row.frames_per_packet,
                     .frame_ms = row.frame_ms};
    if (const auto ptime = find_attribute(stream, "ptime")) {
        const int64_t frames = (int64_t{to_int(*ptime)} + row.frame_ms / 2) / row.frame_ms;
        format.frames_per_packet = std::clamp<int64_t>(frames, 1, UINT16_MAX);
    }
    return format;
}

std::optional<media_fmt> audio_format_of(const sdp_stream& stream) {
    for (const std::string& payload : stream.payloads) {
        if (const mg_item* row = find_mg_item_by_pt(to_int(payload)); is_available(row))
            return format_of(*row, stream);
    }
    for (const rtpmap& codec : rtpmaps_of(stream)) {
        if (const mg_item* row = find_mg_item_by_sdp(codec.encoding); is_available(row)) {
            media_fmt format = format_of(*row, stream);
            format.payload_type = codec.payload_type;
            format.clock_rate = clock_rate_in(codec.encoding);
            return format;
        }
    }
    return std::nullopt;
}

void read_t38_attribute(const sdp_attr& attribute, media_fmt& format) {
    const auto is = [&](const char* name) { return iequals(attribute.name, name); };
    const auto says = [&](const char* word) { return iequals(trim(attribute.value), word); };
    const uint32_t number = to_unsigned(attribute.value);
    if (is("T38FaxVersion"))
        format.payload_type = number;
    else if (is("T38FaxFillBitRemoval"))
        format.bitrate |= number << 5;
    else if (is("T38FaxTranscodingJBIG"))
        format.bitrate |= number << 6;
    else if (is("T38FaxTranscodingMMR"))
        format.bitrate |= number << 7;
    else if (is("T38FaxRateManagement") && (says("localTCF") || says("transferredTCF")))
        format.clock_rate = says("transferredTCF");
    else if (is("T38FaxMaxBuffer"))
        format.frame_bytes = number;
    else if (is("T38FaxMaxDatagram"))
        format.frame_samples = number;
    else if (is("T38FaxUdpEC") && (says("t38UDPRedundancy") || says("t38UDPFEC")))
        format.frames_per_packet = says("t38UDPFEC");
}

} // namespace

std::optional<host_port> stream_address(const sdp& description, std::string_view kind) {
    for (const sdp_stream& stream : description.streams) {
        if (!is_kind(stream, kind))
            continue;
        const std::string& host = stream.address.empty() ? description.address : stream.address;
        const bool is_ipv6 = contains(host, ":");
        if (host.empty() || is_ipv6 || stream.port == 0)
            return std::nullopt;
        return host_port{host, stream.port};
    }
    return std::nullopt;
}

std::optional<media_fmt> get_audio_fmt_from_sdp(const sdp& description) {
    for (const sdp_stream& stream : description.streams) {
        if (auto format = is_kind(stream, "audio") ? audio_format_of(stream) : std::nullopt)
            return format;
    }
    return std::nullopt;
}

media_fmt get_t38_fmt_from_sdp(const sdp& description) {
    media_fmt format;
    for (const sdp_stream& stream : description.streams) {
        if (!is_kind(stream, "image"))
            continue;
        for (const sdp_attr& attribute : stream.attributes)
            read_t38_attribute(attribute, format);
    }
    return format;
}

} // namespace sipua
