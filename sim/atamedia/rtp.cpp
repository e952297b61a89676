#include "sim/atamedia/rtp.h"

namespace sim {

namespace {

constexpr int version_mask = 0xC0;
constexpr int version_2 = 0x80;
constexpr int padding_bit = 0x20;
constexpr int extension_bit = 0x10;
constexpr int source_count_mask = 0x0F;
constexpr int marker_bit = 0x80;
constexpr size_t word_size = 4;

} // namespace

bytes encode_rtp(const rtp_packet& packet) {
    byte_writer out;
    out.u8(version_2).u8((packet.marker ? marker_bit : 0) | packet.payload_type);
    out.be16(packet.sequence).be32(packet.timestamp).be32(packet.ssrc).put(packet.payload);
    return out.take();
}

std::optional<rtp_packet> decode_rtp(byte_view datagram) {
    byte_reader in(datagram);
    const uint8_t flags = in.u8();
    const uint8_t type = in.u8();
    rtp_packet packet{.marker = (type & marker_bit) != 0,
                      .payload_type = static_cast<uint8_t>(type & max_payload_type),
                      .sequence = in.be16(),
                      .timestamp = in.be32(),
                      .ssrc = in.be32()};
    in.skip((flags & source_count_mask) * word_size);
    if (flags & extension_bit) {
        in.skip(2);
        in.skip(in.be16() * word_size);
    }
    if (!in.ok() || (flags & version_mask) != version_2)
        return std::nullopt;
    const size_t padding = flags & padding_bit ? datagram.back() : 0;
    if (padding > in.remaining())
        return std::nullopt;
    packet.payload = in.take(in.remaining() - padding);
    return packet;
}

} // namespace sim
