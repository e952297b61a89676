/*
 * Answers the requests that clients send over a line's socket. session_serve gathers bytes until a
 * request is whole, answer picks a handler by its first byte, and each request gets one reply
 * before the next is looked at. Handlers change the session's channels, whose sound line_advance
 * then moves. A refusal is an ordinary reply and leaves the session open; only a failed connection
 * or reply ends it.
 */
#include "sim/atamedia/requests.h"

#include <cstdio>
#include <cstring>

#include "media/mgcli.h"
#include "platform/text.h"

namespace sim {

using namespace sipua;

namespace {

constexpr char error_reply_type = 0;
constexpr uint32_t default_packet_ms = 20;
constexpr uint32_t max_packet_ms = 180; // the most that fits an Ethernet frame

// The reply is a zero type byte, the text and a closing NUL. Control characters are blanked only
// in the log, since the text may quote the request.
bytes refusal(const std::string& why) {
    std::fprintf(stderr, "atamedia: request refused: %s\n", blank_controls(why).c_str());
    return to_bytes(as_bytes(error_reply_type + why + '\0'));
}

bytes malformed() {
    return refusal("malformed request");
}

// The reply is written from channel.info, so that has to be up to date before this is called.
bytes describe(byte_writer& reply, const media_channel& channel) {
    encode_channel_info(channel.info, reply);
    return reply.take();
}

std::optional<audio_format> format_of(const media_fmt& codec) {
    if ((codec.name != "ulaw" && codec.name != "alaw") || codec.payload_type > max_payload_type)
        return std::nullopt;
    // Three frames of 10 ms make packets of 30 ms, or 240 samples. If either factor is zero the
    // default of 20 ms applies, or 160 samples, and anything above 180 ms is cut to that.
    const uint32_t asked_ms = uint32_t{codec.frames_per_packet} * codec.frame_ms;
    const uint32_t packet_ms = asked_ms ? std::min(asked_ms, max_packet_ms) : default_packet_ms;
    return audio_format{codec.name == "ulaw" ? g711_law::ulaw : g711_law::alaw, codec.payload_type,
                        packet_ms * samples_per_ms};
}

// The local addresses are ours to choose, whatever the request says. Returns a refusal, or nothing.
std::optional<bytes> configure(media_channel& channel, const channel_info& asked) {
    if (asked.kind != channel_kind_voice)
        return refusal(strfmt("no channels of kind %u", asked.kind));
    // This names only the payload type of the peer's key events; the audio format and the
    // addresses stay as they are.
    if (asked.mode == channel_mode_update && asked.codec && asked.codec->name == "rfc2833") {
        channel.event_payload_type = asked.codec->payload_type;
        return std::nullopt;
    }
    if (asked.mode != channel_mode_setup)
        return refusal(strfmt("nothing to do in mode %d", asked.mode));
    // Without a codec in the request the earlier format stays. All refusals come before the first
    // change, so a refused request leaves the channel as it was.
    if (asked.codec) {
        const auto format = format_of(*asked.codec);
        if (!format)
            return refusal(strfmt("cannot carry %s as payload type %d", asked.codec->name.c_str(),
                                  asked.codec->payload_type));
        channel.format = format;
        channel.info.codec = asked.codec;
    }
    // Both are replaced even if the request has none, which then clears them.
    channel.info.remote_rtp = asked.remote_rtp;
    channel.info.remote_rtcp = asked.remote_rtcp;
    return std::nullopt;
}

bytes on_get_info() {
    byte_writer reply;
    encode_media_gateway_info(
        {.name = "atamedia", .devices = {build_mg_info("ulaw,alaw", "audio")}}, reply.u8(MGP_INFO));
    return reply.take();
}

bytes on_open_channel(media_session& session, byte_reader& in) {
    const auto asked = decode_channel_info(in.rest());
    if (!asked)
        return malformed();
    if (session.channels.contains(asked->channel_id))
        return refusal(strfmt("channel %u is open already", asked->channel_id));
    if (session.channels.size() >= mg_max_channels)
        return refusal("too many channels");
    // The channel is built apart from the session and moved in only when all has succeeded. On a
    // refusal it goes out of scope and its sockets close with it.
    media_channel channel;
    channel.info.channel_id = asked->channel_id;
    if (auto refused = configure(channel, *asked))
        return *refused;
    if (!channel_bind(channel, asked->remote_rtcp))
        return refusal(strfmt("no RTP port: %s", std::strerror(errno)));
    // The channel is stored switched off, and carries no sound until it is enabled by a request of
    // its own.
    return describe(byte_writer().u8(MGP_CHANNEL_OPENED),
                    session.channels[asked->channel_id] = std::move(channel));
}

bytes on_set_channel_info(media_channel& channel, byte_reader& in) {
    const auto asked = decode_channel_info(in.rest());
    if (!asked)
        return malformed();
    if (auto refused = configure(channel, *asked))
        return *refused;
    // The id was set when the channel was opened, and configure does not touch it.
    return describe(byte_writer().u8(MGP_CHANNEL_INFO_SET).le32(channel.info.channel_id), channel);
}

bytes on_set_channel_enable(media_channel& channel, byte_reader& in) {
    const auto enable = static_cast<channel_enable>(in.u8());
    // The conference state is the highest value known, so any number above it is malformed.
    if (!in.ok() || enable > channel_enable::conference)
        return malformed();
    channel_switch(channel, enable);
    return {MGP_CHANNEL_ENABLE_SET};
}

bytes on_send_event(media_channel& channel, uint8_t event_type, byte_reader& in) {
    // A reader of its own keeps the fields within the length that the event states.
    byte_reader payload(in.take(in.le16()));
    const uint8_t payload_type = payload.u8();
    // The position of the character in event_keys is the event number to send. Both fields are
    // read before anything is checked, but neither is used until payload.ok() has confirmed them.
    const size_t event = event_keys.find(static_cast<char>(payload.u8()));
    if (event_type != MGP_EVENT_DTMF)
        return refusal(strfmt("no events of type %d", event_type));
    if (!payload.ok() || payload_type > max_payload_type || event == std::string_view::npos)
        return malformed();
    // The format is needed as well, because send_frame does nothing without one and the key would
    // wait unsent.
    if (channel.enable == channel_enable::off || !channel.format)
        return refusal("no key can be sent on a channel that is off");
    if (!channel.sender.press_key(payload_type, event))
        return refusal("too many keys are waiting");
    return {MGP_EVENT_SENT};
}

bytes on_set_session_attr(byte_reader& in) {
    // Name and value each follow a byte with their length.
    const std::string name = in.text(in.u8());
    const std::string value = in.text(in.u8());
    if (!in.ok())
        return malformed();
    // Other attributes are accepted but not kept.
    if (name == "crypt" && !value.empty())
        return refusal("no media ciphers: the audio travels in the clear");
    return {MGP_SESSION_ATTR_SET};
}

// The requests that go on with the id of an open channel.
template <typename Handler>
bytes with_channel(media_session& session, byte_reader& in, Handler handle) {
    // The id is consumed here, so the handler's reader starts right behind it.
    const uint32_t id = in.le32();
    if (!in.ok())
        return malformed();
    const auto found = session.channels.find(id);
    if (found == session.channels.end())
        return refusal(strfmt("channel %u is not open", id));
    return handle(found->second, in);
}

bytes answer(media_session& session, byte_view request) {
    byte_reader in(request);
    switch (const uint8_t type = in.u8()) {
    case MGP_GET_INFO:
        return on_get_info();
    case MGP_OPEN_CHANNEL:
        return on_open_channel(session, in);
    case MGP_SET_CHANNEL_INFO:
        return with_channel(session, in, on_set_channel_info);
    case MGP_SET_CHANNEL_ENABLE:
        return with_channel(session, in, on_set_channel_enable);
    case MGP_CLOSE_CHANNEL:
        return with_channel(session, in, [&](media_channel& channel, byte_reader&) {
            // Erasing destroys the channel and closes its sockets, so the reference is dead
            // afterwards and the reply must not use it.
            session.channels.erase(session.channels.find(channel.info.channel_id));
            return bytes{MGP_CHANNEL_CLOSED};
        });
    case MGP_SEND_EVENT:
        // The event type stands before the channel id. The capture reads it while the arguments
        // are being made, before with_channel reads the id from the same reader.
        return with_channel(session, in,
                            [event = in.u8()](media_channel& channel, byte_reader& rest) {
                                return on_send_event(channel, event, rest);
                            });
    case MGP_SET_SESSION_ATTR:
        return on_set_session_attr(in);
    default:
        return refusal(strfmt("no requests of type %d", type));
    }
}

} // namespace

// Returns false when the session is over and should be erased. It reads at most one block for each
// call; if more is waiting, the next poll reports it.
bool session_serve(media_session& session) {
    const int fd = session.connection.get();
    std::array<uint8_t, 4096> block;
    const ssize_t got = ::recv(fd, block.data(), block.size(), 0);
    // Zero bytes mean that the client has closed the connection. An empty or interrupted read is
    // no reason to end the session.
    if (got <= 0)
        return got < 0 && (errno == EAGAIN || errno == EINTR);
    session.unread.insert(session.unread.end(), block.begin(), block.begin() + got);
    // One block may hold several requests or only part of one. Each starts with its length in two
    // bytes, which do not count themselves, and an incomplete one stays in unread for the next
    // call.
    for (;;) {
        byte_reader in(session.unread);
        const byte_view request = in.take(in.le16());
        if (!in.ok())
            return true;
        // A reply finds no room only when the client has stopped reading; its session then ends.
        if (!mgcli_send_packet(fd, answer(session, request)))
            return false;
        // The request is a view into unread, so it may be dropped only after it has been answered.
        // The rest is copied out before the assignment replaces the buffer.
        session.unread = to_bytes(in.rest());
    }
}

} // namespace sim
