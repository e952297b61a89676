// A peer's SDP, through the parser and everything that reads the result.
#include "check.h"
#include "media/mgtrans.h"
#include "osip/rfc3264.h"
#include "session/media_format.h"
#include "session/offer_answer.h"

using namespace sipua;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const codec_set ours{{0, "PCMU/8000"}, {18, "G729/8000"}, {101, "telephone-event/8000"}};
    // Each row's full name is filled from the row itself, so the format lookups below do not
    // depend on any outside set-up.
    for (mg_item& row : mg_map)
        row.full_name = row.mg_name;

    const auto description = parse_sdp(as_text({data, size}));
    if (!description)
        return 0;
    // An answer can only choose among the payloads that the peer offered, so a longer match means
    // that one was invented or repeated.
    for (const sdp_stream& stream : description->streams)
        check(osip_rfc3264_match(ours, stream).size() <= stream.payloads.size());
    stream_address(*description, "audio");
    get_audio_fmt_from_sdp(*description);
    get_t38_fmt_from_sdp(*description);
    get_sdp_payload_type(*description, "audio");
    // No text of the peer's may bring an empty line into the SDP that is written back.
    check(!contains(sdp_text(*description), "\r\n\r\n"));
    return 0;
}
