// What the PSTN line's DSP reports as a caller ID, and that caller on its way to a telephone.
#include "check.h"
#include "hw/cid_codec.h"
#include "hw/dsp_message.h"

using namespace atactl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const auto message = parse_dsp_message({data, size}))
        vpCidParse(message->data);
    const auto caller = vpCidParse({data, size}).caller;
    if (!caller)
        return 0;
    check(caller->number.size() <= cid_info::longest_text &&
          caller->name.size() <= cid_info::longest_text);
    if (const auto message = vpCidInit(*caller))
        fsk_frames(vpCidGenerate(*message, true));
    return 0;
}
