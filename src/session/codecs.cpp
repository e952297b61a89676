#include "session/codecs.h"

#include "media/mgtrans.h"

namespace sipua {
namespace {

codec_set build_codec_set(const std::vector<device_info>& devices) {
    codec_set codecs;
    mg_map_reset();
    for (const device_info& device : devices) {
        if (device.kind != device_kind::audio)
            continue;
        for (const media_fmt& format : device.codecs) {
            mg_item* row = find_mg_item_by_mg(format.name);
            if (!row || row->used)
                continue;
            row->full_name = format.name;
            row->used = true;
            add_media(codecs, row->payload_type, row->sdp_name);
        }
    }
    if (gi_outband_dtmf_type == dtmf_rfc2833)
        add_media(codecs, gi_dtmf_pt, telephone_events);
    return codecs;
}

} // namespace

void line_media_init(line& ln, const media_gateway_info& info) {
    ln.codec_set = build_codec_set(info.devices);
}

void alias_media_init(alias& account) {
    const auto preference = getcfg(strfmt("P%d_AUDIO_CODEC_PREFERENCE", account.i_id));
    account.codec_set = build_codec_set({build_mg_info(preference, "mg")});
}

const codec_set& line_codecs(const line& ln) {
    return gi_alias_codec && ln.alias ? ln.alias->codec_set : ln.codec_set;
}

const codec_set& call_codecs(const call& c) {
    return gi_alias_codec && c.alias ? c.alias->codec_set : line_of(c).codec_set;
}

} // namespace sipua
