// Receiving caller ID on the PSTN line, whose DSP demodulates it and hands it over in pieces.
#pragma once

#include "hw/cid_codec.h"
#include "hw/dsp_message.h"
#include "platform/device.h"

namespace atactl {

struct cid_receiver;

// Empties what has been collected.
void clean_cid_buf(cid_receiver& receiver);

struct cid_receiver {
    explicit cid_receiver(device& control) : control(control) {}

    device& control;
    bytes cid_string;

    // Forgets a message whose end never came.
    timer_handle clean_up_timer = create_timer(1000ms, [this] { clean_cid_buf(*this); });
};

// Arms the DSP's receiver for the first time.
bool start_cid_receiver(cid_receiver& receiver);

// Takes one piece. With the last one the message is parsed, and the DSP armed for the next.
received_cid vpDspEventRcvCid(cid_receiver& receiver, const dsp_message& piece);

} // namespace atactl
