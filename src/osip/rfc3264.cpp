/*
 * Picks the codecs that our list shares with a stream offered by a peer. osip_rfc3264_match walks
 * the offered payload numbers, looks up the rtpmap of each and asks osip_rfc3264_find_audio for
 * our counterpart. The encoding decides when the offer gives one, the number otherwise.
 */
#include "osip/rfc3264.h"

#include <algorithm>

#include "kit/log.h"
#include "platform/text.h"

namespace sipua {
namespace {

// RTP gives the payload type seven bits.
constexpr int highest_payload_type = 127;

bool str_n_cmp(std::string_view a, std::string_view b, std::string_view pattern) {
    return contains(a, pattern) && contains(b, pattern);
}

// Peers spell G.723.1 and G.729 in many ways, and may add the number of channels to any codec.
bool same_encoding(std::string_view a, std::string_view b) {
    // "PCMA/8000" and "PCMA/8000/1" match by prefix, "G.723.1" and "G723/8000" by the shared
    // "723".
    return istarts_with(a, b) || istarts_with(b, a) || str_n_cmp(a, b, "723") ||
           str_n_cmp(a, b, "729");
}

const rtpmap* find_type(const std::vector<rtpmap>& maps, int payload_type) {
    const auto found = std::ranges::find(maps, payload_type, &rtpmap::payload_type);
    return found == maps.end() ? nullptr : &*found;
}

} // namespace

void add_media(codec_set& codecs, int payload_type, std::string_view encoding) {
    codecs.push_back({payload_type, std::string(encoding)});
}

const rtpmap* osip_rfc3264_find_audio(const codec_set& codecs, std::string_view payload,
                                      const std::optional<std::string>& encoding) {
    for (const rtpmap& ours : codecs) {
        const std::string number = std::to_string(ours.payload_type);
        if (!encoding)
            LOG("compare between %s and %s\n", number.c_str(), std::string(payload).c_str());
        // An empty encoding is refused, because as a prefix it would match our first codec.
        if (encoding ? !encoding->empty() && same_encoding(ours.encoding, *encoding)
                     : number == payload)
            return &ours;
    }
    return nullptr;
}

codec_set osip_rfc3264_match(const codec_set& codecs, const sdp_stream& offered) {
    const std::vector<rtpmap> maps = rtpmaps_of(offered);
    codec_set common;
    for (const std::string& payload : offered.payloads) {
        const int type = to_int(payload);
        // Looking in `common` makes a number that the offer repeats count once.
        if (type < 0 || type > highest_payload_type || find_type(common, type))
            continue;
        const rtpmap* theirs = find_type(maps, type);
        const auto encoding = theirs ? std::optional(theirs->encoding) : std::nullopt;
        // If we have 18 as "G729/8000" and the peer offers 97 as "G729/8000/1", this adds 97 with
        // "G729/8000".
        if (const rtpmap* ours = osip_rfc3264_find_audio(codecs, payload, encoding))
            add_media(common, type, ours->encoding);
    }
    return common;
}

} // namespace sipua
