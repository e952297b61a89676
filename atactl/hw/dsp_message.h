// The messages that a DSP's control device reports: hook, keys, tones and caller-ID data.
#pragma once

#include <optional>

#include "platform/bytes.h"

namespace atactl {

// Of a message, and of a frame on the media device.
constexpr size_t dsp_packet_size = 128;

enum class dsp_event : uint8_t {
    ready = 0xE0,
    dtmf_ack = 0xE6,
    caller_id = 0xE8,
    key = 0xEA,
    tone = 0xEC,
    hook = 0xEF,
};

struct dsp_message {
    dsp_event type{};
    int value = 0; // the key code, the tone number, the hook state or the caller-ID flag
    bytes data;    // caller-ID bytes
};

// Nothing when the message ends before the field that its type needs.
std::optional<dsp_message> parse_dsp_message(byte_view packet);

// Nothing for the codes that stand for no key of a telephone.
std::optional<char> key_of_code(int code);

// The event that announces the key to a channel.
const char* key_event(char key);

} // namespace atactl
