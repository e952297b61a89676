/*
 * Moves sound between a line's channels and its telephone, and opens the UDP ports for it.
 * line_advance is the 10 ms step: it collects the waiting packets of each channel that is on,
 * takes one frame from each receiver, mixes, and sends every channel its own mix. channel_bind
 * must have given a channel its sockets before it is switched on. Nothing here waits for packets,
 * so what has not arrived by its turn is missing from the frame.
 */
#include "sim/atamedia/line.h"

#include <netinet/in.h>

#include "platform/syscfg.h"

namespace sim {

using sipua::channel_enable;

namespace {

constexpr int bind_attempts = 100;
constexpr size_t max_datagram_size = 2048;
constexpr int max_datagrams_at_once = 512; // a flood must not keep requests waiting
constexpr uint8_t pcmu_payload_type = 0;
constexpr uint8_t pcma_payload_type = 8;

// Connecting a datagram socket sends nothing, but has the kernel choose the route.
uint32_t own_address(std::optional<endpoint> sip_server) {
    if (sip_server && sip_server->ip != INADDR_ANY) {
        const unique_fd probe = open_socket(AF_INET, SOCK_DGRAM);
        if (connect_socket(probe.get(), *sip_server)) {
            if (const auto local = local_endpoint(probe.get()))
                return local->ip;
        }
    }
    // Loopback is the last resort, for when the published address is absent, unreadable or
    // 0.0.0.0.
    const auto published = parse_ipv4(getsyscfg("@eth0_ip").value_or(""));
    return published && *published != INADDR_ANY ? *published : INADDR_LOOPBACK;
}

unique_fd bind_udp(uint16_t port) {
    unique_fd fd = open_socket(AF_INET, SOCK_DGRAM);
    if (fd && !bind_socket(fd.get(), endpoint{INADDR_ANY, port}))
        fd.reset();
    return fd;
}

// The agreed format is tried first, because its payload type may be any number and its law must
// win over the fixed meaning of 0 and 8. Packets that match nothing are dropped.
void take_packet(media_channel& channel, const rtp_packet& packet) {
    if (channel.format && packet.payload_type == channel.format->payload_type)
        channel.receiver.take_audio(packet, channel.format->law);
    else if (packet.payload_type == channel.event_payload_type)
        channel.receiver.take_key_event(packet);
    // A peer may send any codec of the offer, not only the one that we send (RFC 3264).
    else if (packet.payload_type == pcmu_payload_type)
        channel.receiver.take_audio(packet, g711_law::ulaw);
    else if (packet.payload_type == pcma_payload_type)
        channel.receiver.take_audio(packet, g711_law::alaw);
}

void receive_packets(media_channel& channel) {
    std::array<uint8_t, max_datagram_size> buffer;
    // Datagrams that do not decode count towards the limit too. What is left over stays in the
    // socket for the next call.
    for (int count = 0; count < max_datagrams_at_once; ++count) {
        const auto datagram = receive_datagram(channel.rtp.get(), buffer);
        if (!datagram)
            return;
        if (const auto packet = decode_rtp(datagram->data))
            take_packet(channel, *packet);
    }
}

void send_frame(media_channel& channel, const audio_frame& frame) {
    if (!channel.format)
        return;
    const endpoint peer = channel.info.remote_rtp.value_or(endpoint{});
    // The sender advances even while the peer is on hold; only the sending is left out.
    for (const bytes& datagram : channel.sender.advance(frame, *channel.format)) {
        // The kernel would take 0.0.0.0, which means "on hold", for this very host.
        if (peer.ip != INADDR_ANY)
            send_datagram(channel.rtp.get(), datagram, peer);
    }
}

void mix_into(audio_frame& sum, const audio_frame& part) {
    // The sum is formed as an int and then limited: 30000 + 10000 gives 32767 instead of wrapping
    // to a negative sample.
    for (size_t i = 0; i < sum.size(); ++i)
        sum[i] = std::clamp(sum[i] + part[i], INT16_MIN, INT16_MAX);
}

} // namespace

bool channel_bind(media_channel& channel, std::optional<endpoint> sip_server) {
    const uint32_t ip = own_address(sip_server);
    for (int attempt = 0; attempt < bind_attempts; ++attempt) {
        // The kernel picks a free port. On a retry the old socket is closed only after the new one
        // is bound, so the same port cannot come straight back.
        channel.rtp = bind_udp(0);
        const auto chosen = channel.rtp ? local_endpoint(channel.rtp.get()) : std::nullopt;
        if (!chosen)
            return false;
        // The partner differs in the lowest bit: 40000 goes with 40001, and 40001 with 40000. If
        // it is taken, another pair is tried.
        channel.rtcp = bind_udp(chosen->port ^ 1);
        if (!channel.rtcp)
            continue;
        // RTP must own the even port, so the sockets change places when the kernel chose an odd
        // one.
        if (chosen->port % 2 != 0)
            std::swap(channel.rtp, channel.rtcp);
        channel.info.local_rtp = endpoint{ip, static_cast<uint16_t>(chosen->port & ~1)};
        channel.info.local_rtcp = endpoint{ip, static_cast<uint16_t>(chosen->port | 1)};
        return true;
    }
    return false;
}

void channel_switch(media_channel& channel, channel_enable enable) {
    // Going between on and conference skips this, so a call keeps its received sound when it joins
    // others.
    if (channel.enable == channel_enable::off && enable != channel_enable::off) {
        // What arrived while the channel was off is never heard.
        receive_packets(channel);
        channel.receiver = {};
        channel.sender.resume(monotonic_now());
    }
    channel.enable = enable;
}

// While this is false for all lines, run in main.cpp polls without a timeout.
bool line_is_active(const media_line& line) {
    for (const media_session& session : line.sessions) {
        for (const auto& [id, channel] : session.channels) {
            if (channel.enable != channel_enable::off)
                return true;
        }
    }
    return false;
}

void line_advance(media_line& line) {
    struct party {
        media_channel* channel;
        bool in_conference;
        audio_frame says;
    };
    std::vector<party> parties;
    for (media_session& session : line.sessions) {
        for (auto& [id, channel] : session.channels) {
            if (channel.enable == channel_enable::off)
                continue;
            receive_packets(channel);
            // play removes what it returns, so each channel is played once here and its frame
            // reused for every mix below.
            parties.push_back(
                {&channel, channel.enable == channel_enable::conference, channel.receiver.play()});
        }
    }
    if (parties.empty())
        return;

    // Taken once, so that all channels get the same 10 ms.
    const audio_frame telephone_says = line.handset.speak();
    audio_frame telephone_hears{};
    for (const party& listener : parties) {
        mix_into(telephone_hears, listener.says);
        audio_frame hears = telephone_says;
        for (const party& other : parties) {
            // A channel never hears itself. With A and B in conference and C merely on, A hears
            // the telephone and B, C hears the telephone alone, and the telephone hears all three.
            if (&other != &listener && listener.in_conference && other.in_conference)
                mix_into(hears, other.says);
        }
        send_frame(*listener.channel, hears);
    }
    line.handset.hear(telephone_hears);
}

} // namespace sim
