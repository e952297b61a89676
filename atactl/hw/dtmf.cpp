#include "hw/dtmf.h"

#include "base/settings.h"
#include "platform/debug_log.h"

namespace atactl {
namespace {

constexpr size_t longest_queue = 127;

// The generator numbers the keys as they lie on the keypad, from 1.
constexpr std::string_view keypad = "123456789*0#";
constexpr uint32_t generate_digit = 0x8300;

// The detector has one switch for each direction of the audio.
constexpr uint32_t decode_off = 0;
constexpr uint32_t decode_on = 1;
constexpr uint32_t encode_off = 2;
constexpr uint32_t encode_on = 3;
constexpr uint32_t remove_tones = 4;

void set_detector(device& control, uint32_t mode) {
    dsp_send(control, dsp_request::dtmf_detector, mode);
}

uint32_t encode_mode(bool keep_tones) {
    return keep_tones || inband_dtmf() ? encode_on : encode_on + remove_tones;
}

// A digit that the DSP refuses is never acknowledged, and would block the queue.
bool play_head(audio_line& line) {
    if (gen_dtmf(line, line.dtmf_queue.front()))
        return true;
    clear_dtmf_buf(line);
    return false;
}

} // namespace

void set_dtmf_detect_mode(device& control, bool keep_tones) {
    disable_dtmf_detect(control);
    set_detector(control, encode_mode(keep_tones));
}

void enable_dtmf_detect(device& control) {
    set_dtmf_detect_mode(control, false);
}

void disable_dtmf_detect(device& control) {
    set_detector(control, encode_off);
    set_detector(control, decode_off);
}

void dtmf_encode_detect(device& control, bool on) {
    set_detector(control, encode_off);
    if (on)
        set_detector(control, encode_mode(false));
}

void dtmf_decode_detect(device& control, bool on) {
    disable_dtmf_detect(control);
    set_detector(control, on ? decode_on : encode_mode(false));
}

void listen_for_dtmf(device& control) {
    set_detector(control, encode_on);
}

bool gen_dtmf(audio_line& line, char digit) {
    const size_t position = keypad.find(digit);
    if (position == std::string_view::npos)
        return false;
    const auto code = static_cast<int>(position + 1);
    ATA_LOG("gen dtmf %d", code);
    line.control.request(request_number(dsp_request::dtmf));
    return dsp_send(line.control, dsp_request::dtmf, generate_digit + code);
}

bool dsp_play_dtmf(audio_line& line, char digit) {
    if (keypad.find(digit) == std::string_view::npos || line.dtmf_queue.size() >= longest_queue)
        return false;
    disable_dtmf_detect(line.control);
    line.dtmf_queue += digit;
    if (line.dtmf_queue.size() == 1)
        return play_head(line);
    ATA_LOG("add dtmf_q=%s", line.dtmf_queue.c_str());
    return true;
}

void handle_dtmf_ack(audio_line& line) {
    if (line.dtmf_queue.empty())
        return;
    line.dtmf_queue.erase(0, 1);
    if (line.dtmf_queue.empty())
        enable_dtmf_detect(line.control);
    else
        play_head(line);
}

void clear_dtmf_buf(audio_line& line) {
    if (!line.dtmf_queue.empty())
        enable_dtmf_detect(line.control);
    line.dtmf_queue.clear();
}

} // namespace atactl
