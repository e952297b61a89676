// A port's voice DSP and line interface: tones, ringing, the line feed, gains and the DSP's pins.
// A request that fails is logged here, and callers go on regardless.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "platform/device.h"

namespace atactl {

constexpr int max_ports = 8;

enum class dsp_request : uint8_t {
    tone = 0x01,
    ring = 0x02,
    dtmf = 0x03,
    front_end = 0x04,
    mute = 0x07,
    stream = 0x09,
    gain = 0x0A,
    dtmf_detector = 0x0F,
    loop = 0x17,
    fsk_generator = 0x18,
    tone_descriptor = 0x21,
    cid_receiver = 0x3E,
    ring_cadence = 0x46,
    drive_pin = 0x47,
    fax_detector = 0x49,
    read_pins = 0x52,
    configure_pin = 0x53,
};

// The driver's number for a request: a write of four bytes, whatever the argument really holds.
// Only the caller-ID receiver's number tells its true size.
constexpr uint32_t request_number(dsp_request request) {
    const uint32_t size = request == dsp_request::cid_receiver ? 6 : 4;
    return 0x40005600 | size << 16 | static_cast<uint32_t>(request);
}

constexpr uint32_t stream_start = 0x10050;
constexpr uint32_t stream_stop = 0xFF0000;

enum class tone : uint32_t {
    none = 0,
    dial = 1,
    ring_back = 2,
    busy = 3,
    beep = 5,
    no_pstn_line = 6,
    no_voip = 7,
    billing_refused = 8,
    cas = 9, // announces caller ID to the telephone
    pstn_line_in_use = 10,
    billing_indication = 11,
};

enum class ring : uint32_t { off = 0, on = 1, pause = 0x8000 };

enum class loop_state : uint32_t {
    active = 0,
    reversed = 1,
    standby = 2,
    ringing = 4,
    on_hook_transmission = 5,
    ringing_ended = 6,
};

struct ring_block {
    uint8_t frequency = 0; // Hz
    milliseconds first_on{};
    milliseconds first_off{};
    milliseconds second_on{};
    milliseconds second_off{};
};

// What hw/prompts.h is sending to a port.
struct prompt_stream {
    device media;
    std::string recording;
    size_t offset = 0;
    bool playing = false;
    bool loop = false;
    bool digit_mode = false;
    std::string digits; // those still to be spoken
    std::string language;
    uint16_t timestamp = 0;
    uint8_t sequence = 0;
};

struct audio_line {
    int line_id = 0;
    device control;
    tone current_tone = tone::none;
    std::optional<ring> ring_state;
    std::optional<loop_state> loop;
    prompt_stream prompt;
    std::string dtmf_queue; // its first digit is being generated
};

// The type of line interface. Type 2 has no loop states; those above it report the hook inverted.
extern int slic;
constexpr int slic_without_loop_states = 2;
void get_slic_info();

void register_audio(audio_line& line, int id);
void unregister_audio(const audio_line& line);
audio_line* get_audio_by_id(int id);

// Sends a request. A failure is logged, and one that says the DSP has stopped raises the alarm.
bool dsp_send(device& dsp, dsp_request request, uint32_t value);
bool dsp_send(device& dsp, dsp_request request, std::span<uint8_t> block);
void dsp_timeout(int error);

bool gen_tone(audio_line& line, tone id);

// A tone that gives way to any started by gen_tone().
bool gen_tone_2(audio_line& line, tone id);

ring_block get_ring_parameters();

// All but continuous ringing, for a cadence that is cut in software.
ring_block set_ring_parameters();

// Both do nothing when the line is already in that state. They ring with get_ring_parameters()
// and set_ring_parameters() respectively.
bool gen_ring(audio_line& line, ring value);
bool gen_ring_2(audio_line& line, ring value);

// The active state also switches key detection on, and standby switches it off.
bool vpdsp_loopstat_set(audio_line& line, loop_state state);
bool line_reverse(audio_line& line);

// Does nothing on a line without T.38.
bool set_2100hz_detector(audio_line& line, bool on);

void set_vol(device& control, int front_end_mode);
bool afe_switching(audio_line& line, int front_end_mode);
bool dsp_mute(audio_line& line, int value);

// In a pin's configuration, this bit says that the pin is the DSP's and not the processor's.
constexpr int dsp_pin = 0x8000;

bool vpdsp_gpio_config(device& control, int configuration);
bool vpdsp_gpio_ctl(device& control, int configuration, int level);

// 0 on failure.
uint16_t vpdsp_gpio_get_state(device& control, uint16_t group);

} // namespace atactl
