#include "session/offer_answer.h"

#include "kit/log.h"
#include "model/phone.h"
#include "session/codecs.h"
#include "session/media_control.h"

namespace sipua {
namespace {

constexpr const char* hold_address = "0.0.0.0";

bool is_telephone_event(const rtpmap& codec) {
    return contains(codec.encoding, "telephone-event");
}

// A peer with wideband codecs offers events at each of its clock rates; all our codecs run at 8
// kHz.
std::optional<int> telephone_event_type(const sdp_stream& stream) {
    const std::vector<rtpmap> maps = rtpmaps_of(stream);
    auto found = std::ranges::find(maps, telephone_events, &rtpmap::encoding);
    if (found == maps.end())
        found = std::ranges::find_if(maps, is_telephone_event);
    return found == maps.end() ? std::nullopt : std::optional(found->payload_type);
}

std::optional<endpoint> local_rtp_of(const call& c) {
    const channel_info* channel = call_get_channel_info(c);
    if (!channel || !channel->local_rtp) {
        LOG("the call has no media channel!");
        return std::nullopt;
    }
    return channel->local_rtp;
}

sdp start_sdp(const call& c, endpoint local) {
    const std::string& agent = phone_of(c).user_agent;
    sdp description;
    description.origin_user = agent.empty() ? "Varn" : agent;
    description.name = agent.empty() ? "Varn Session" : agent;
    description.session_id = description.version = wall_clock();
    description.origin_address = description.address = ipv4_text(local.ip);
    return description;
}

void add_rtpmap(sdp_stream& stream, const rtpmap& codec) {
    stream.attributes.push_back(
        {"rtpmap", strfmt("%d %s", codec.payload_type, codec.encoding.c_str())});
}

sdp_stream audio_stream(uint16_t port, const std::string& protocol, const codec_set& codecs) {
    sdp_stream stream{"audio", port, protocol};
    for (const rtpmap& codec : codecs) {
        stream.payloads.push_back(std::to_string(codec.payload_type));
        add_rtpmap(stream, codec);
    }
    return stream;
}

void filter_sdp(sdp_stream& audio) {
    if (const auto type = telephone_event_type(audio))
        audio.attributes.push_back({"fmtp", strfmt("%d 0-15", *type)});
    if (gi_set_ptime > 0)
        audio.attributes.push_back({"ptime", std::to_string(gi_set_ptime)});
}

int sdp_get_ptime(const sdp& description) {
    for (const sdp_stream& stream : description.streams) {
        if (const auto ptime = find_attribute(stream, "ptime"); ptime && is_kind(stream, "audio"))
            return to_int(*ptime);
    }
    return 0;
}

void adopt_ptime(const sdp& offer) {
    if (const int ptime = sdp_get_ptime(offer); ptime > 0)
        gi_set_ptime = ptime;
}

void name_fast_cipher(sdp& description) {
    if (gi_fast_crypt)
        description.streams.front().key_type = fast_cipher_key_type;
}

void sdp_set_acrypt_key(sdp& answer, const sdp& offer) {
    if (offer.streams.front().key_type == fast_cipher_key_type)
        name_fast_cipher(answer);
}

std::optional<sdp_stream> accept_audio(const call& c, const codec_set& codecs,
                                       const sdp_stream& offered, uint16_t port) {
    if (!is_kind(offered, "audio"))
        return std::nullopt;
    const codec_set common = osip_rfc3264_match(codecs, offered);
    if (std::ranges::all_of(common, is_telephone_event)) {
        if (!common.empty())
            LOG("only dtmf payload matched!");
        return std::nullopt;
    }
    sdp_stream stream = audio_stream(port, offered.protocol, common);
    LOG("media:%s:%d:%s", stream.kind.c_str(), port, stream.protocol.c_str());
    if (gi_outband_dtmf_type == dtmf_rfc2833 && !telephone_event_type(stream))
        add_rtpmap(stream, {c.dtmf_pt, telephone_events});
    filter_sdp(stream);
    return stream;
}

// Port 0 refuses a stream; the line must still name a format.
sdp_stream refuse(const sdp_stream& offered) {
    return {
        offered.kind, 0, offered.protocol, {offered.payloads.empty() ? "0" : offered.payloads[0]}};
}

std::optional<sdp> create_answer(const call& c, const codec_set& codecs, const sdp& offer) {
    adopt_ptime(offer);
    const auto local = local_rtp_of(c);
    if (!local)
        return std::nullopt;
    sdp answer = start_sdp(c, *local);
    answer.time = offer.time;
    bool accepted = false;
    for (const sdp_stream& offered : offer.streams) {
        if (is_kind(offered, "video"))
            continue;
        const auto audio = accepted ? std::nullopt : accept_audio(c, codecs, offered, local->port);
        answer.streams.push_back(audio.value_or(refuse(offered)));
        accepted = accepted || audio;
    }
    if (!accepted) {
        LOG("no audio codec in common!");
        return std::nullopt;
    }
    sdp_set_acrypt_key(answer, offer);
    return answer;
}

} // namespace

std::optional<sdp> line_create_sdp_with_call(const call& c) {
    const auto local = local_rtp_of(c);
    const codec_set& codecs = line_codecs(line_of(c));
    if (!local || codecs.empty())
        return std::nullopt;
    sdp offer = start_sdp(c, *local);
    filter_sdp(offer.streams.emplace_back(audio_stream(local->port, "RTP/AVP", codecs)));
    return offer;
}

std::optional<sdp> line_create_sdp(const call& c) {
    auto offer = line_create_sdp_with_call(c);
    if (offer)
        name_fast_cipher(*offer);
    return offer;
}

std::optional<sdp> call_create_t38_sdp(call& c) {
    const auto local = local_rtp_of(c);
    if (!local)
        return std::nullopt;
    sdp fax = start_sdp(c, *local);
    fax.streams.push_back({"image", local->port, "udptl", {"t38"}});
    name_fast_cipher(fax);
    c.t38 = true;
    return fax;
}

std::optional<sdp> line_create_local_sdp(const call& c, const sdp& offer) {
    return create_answer(c, line_codecs(line_of(c)), offer);
}

std::optional<sdp> call_create_local_sdp(call& c, const sdp& offer) {
    if (!is_t38(line_of(c), offer))
        return create_answer(c, call_codecs(c), offer);
    adopt_ptime(offer);
    return call_create_t38_sdp(c);
}

sdp line_create_hold_sdp(sdp& current) {
    sdp hold = current;
    hold.version += 1;
    hold.address = hold_address;
    hold.streams.front().attributes.push_back({"sendonly"});
    current.version += 2;
    return hold;
}

bool is_hold(const sdp& description) {
    return description.address == hold_address;
}

bool is_t38(const line& ln, const sdp& description) {
    const auto is_image = [](const sdp_stream& stream) { return is_kind(stream, "image"); };
    return ln.t38 && std::ranges::any_of(description.streams, is_image);
}

std::optional<int> get_sdp_payload_type(const sdp& description, std::string_view kind) {
    for (const sdp_stream& stream : description.streams) {
        if (const auto type = telephone_event_type(stream); type && is_kind(stream, kind))
            return type;
    }
    return std::nullopt;
}

} // namespace sipua
