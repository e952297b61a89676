#include "hw/dsp.h"

#include "base/settings.h"
#include "hw/dtmf.h"
#include "platform/debug_log.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace atactl {

int slic = 1;

namespace {

constexpr uint32_t yielding_tone = 0x80000000;

std::array<audio_line*, max_ports> audio_dev{};

// A device that has gone away has been logged once, and is not worth another entry.
void log_failure(const device& dsp) {
    if (!dsp.gone())
        ATA_SYS_ERROR();
}

bool request_failed(const device& dsp) {
    log_failure(dsp);
    dsp_timeout(errno);
    return false;
}

uint8_t ring_frequency() {
    const int hertz = setting_number("RING_FREQ");
    return hertz >= 15 && hertz <= 150 ? hertz : 25;
}

// A time is 16 bits wide in the ring block. One above that is taken as the longest, where its low
// bits alone would make a long ring a short one.
int ring_time(const char* key, int fallback) {
    const int time = std::min<int>(setting_number(key), UINT16_MAX);
    return time == 0 ? fallback : time;
}

milliseconds in_ring_block(int time) {
    return milliseconds(static_cast<uint16_t>(time));
}

bytes encode(const ring_block& block) {
    byte_writer out;
    out.zeros(2).u8(block.frequency).u8(0);
    for (const milliseconds time :
         {block.first_on, block.first_off, block.second_on, block.second_off})
        out.le16(time.count());
    return out.u8(0).u8(2).zeros(2).take();
}

bool change_ring(audio_line& line, ring value, ring_block (*cadence)()) {
    if (line.ring_state == value)
        return true;
    ATA_LOG("channel_id=%d gen ring: %d", line.line_id, static_cast<int>(value));
    line.ring_state = value;
    if (value != ring::on) {
        line.loop = value == ring::pause ? loop_state::ringing : loop_state::ringing_ended;
        return dsp_send(line.control, dsp_request::ring, static_cast<uint32_t>(value));
    }
    bytes block = encode(cadence());
    if (!dsp_send(line.control, dsp_request::ring_cadence, block))
        return false;
    line.loop = loop_state::ringing;
    return true;
}

void send_gains(device& control, uint8_t first, uint8_t second) {
    constexpr uint32_t selects_second = 0x100;
    for (const uint32_t gain : {uint32_t{first}, selects_second + second}) {
        if (!control.request(request_number(dsp_request::gain), gain))
            ATA_SYS_ERROR();
    }
}

} // namespace

void get_slic_info() {
    slic = setting_number("SLIC", 1);
}

void register_audio(audio_line& line, int id) {
    line.line_id = id;
    audio_dev[id] = &line;
}

void unregister_audio(const audio_line& line) {
    audio_dev[line.line_id] = nullptr;
}

audio_line* get_audio_by_id(int id) {
    return id >= 0 && id < max_ports ? audio_dev[id] : nullptr;
}

bool dsp_send(device& dsp, dsp_request request, uint32_t value) {
    return dsp.request(request_number(request), value) || request_failed(dsp);
}

bool dsp_send(device& dsp, dsp_request request, std::span<uint8_t> block) {
    return dsp.request(request_number(request), block) || request_failed(dsp);
}

// The alarm is not waited for, and one that cannot be started is not reported.
void dsp_timeout(int error) {
    if (error == ETIMEDOUT)
        start_program(ata_path("/usr/bin/dspalarm"), {"dspalarm"});
}

bool gen_tone(audio_line& line, tone id) {
    const auto number = static_cast<uint32_t>(id);
    ATA_LOG("channel %d gen tone: %x", line.line_id, number);
    if (!dsp_send(line.control, dsp_request::tone, number))
        return false;
    line.current_tone = id;
    return true;
}

bool gen_tone_2(audio_line& line, tone id) {
    if (line.current_tone != tone::none)
        return false;
    const auto number = static_cast<uint32_t>(id);
    ATA_LOG("gen_tone: %x", number);
    return dsp_send(line.control, dsp_request::tone, number | yielding_tone);
}

ring_block get_ring_parameters() {
    const int first_on = ring_time("RING_CADENCE_ONE_ON", 1200);
    const int first_off = std::max(ring_time("RING_CADENCE_ONE_OFF", 4000), 350);
    const int second_on = ring_time("RING_CADENCE_TWO_ON", first_on);
    const int second_off = std::max(ring_time("RING_CADENCE_TWO_OFF", first_off), 1000);
    return {ring_frequency(), in_ring_block(first_on), in_ring_block(first_off),
            in_ring_block(second_on), in_ring_block(second_off)};
}

ring_block set_ring_parameters() {
    return {ring_frequency(), 4000ms, 100ms, 4000ms, 100ms};
}

bool gen_ring(audio_line& line, ring value) {
    return change_ring(line, value, get_ring_parameters);
}

bool gen_ring_2(audio_line& line, ring value) {
    return change_ring(line, value, set_ring_parameters);
}

bool vpdsp_loopstat_set(audio_line& line, loop_state state) {
    if (state == loop_state::active)
        enable_dtmf_detect(line.control);
    else if (state == loop_state::standby)
        disable_dtmf_detect(line.control);
    if (slic == slic_without_loop_states || line.loop == state)
        return true;

    line.loop = state;
    if (state == loop_state::standby && !setting_on("FXS_48V_STANDBY"))
        state = loop_state::active;
    ATA_LOG("!!!!!! channel=%d loop state=%d !!!!!!!!!!!\n", line.line_id, static_cast<int>(state));
    return dsp_send(line.control, dsp_request::loop, static_cast<uint32_t>(state));
}

bool line_reverse(audio_line& line) {
    ATA_LOG("line reverse!");
    return vpdsp_loopstat_set(line, loop_state::reversed);
}

// Unlike the other requests, a failure here does not raise the alarm.
bool set_2100hz_detector(audio_line& line, bool on) {
    constexpr uint8_t mode = 1;
    std::array<uint8_t, 2> block{on, mode};
    if (!fax_enable(line.line_id) ||
        line.control.request(request_number(dsp_request::fax_detector), block))
        return true;
    log_failure(line.control);
    return false;
}

void set_vol(device& control, int front_end_mode) {
    constexpr int last_adjustable_mode = 6;
    constexpr int default_gain = -23;
    if (front_end_mode > last_adjustable_mode) {
        send_gains(control, 0xCE, 0x23);
        return;
    }
    const auto gain = [](const char* key, int fallback) {
        const int value = setting_number(key, fallback);
        return static_cast<uint8_t>(value >= -96 && value <= 56 ? value : default_gain);
    };
    const uint8_t first = gain("SYSCFG_VPDSP0_CGC_D", default_gain);
    send_gains(control, first, gain("SYSCFG_VPDSP0_CGC_E", first));
}

bool afe_switching(audio_line& line, int front_end_mode) {
    constexpr int attempts = 11;
    for (int attempt = 1;; ++attempt) {
        if (line.control.request(request_number(dsp_request::front_end), front_end_mode)) {
            set_vol(line.control, front_end_mode);
            return true;
        }
        if (line.control.gone())
            return false;
        ATA_LOG("set afe error! %m");
        if (attempt == attempts) {
            ATA_SYS_ERROR();
            return false;
        }
        pause_for(100ms);
    }
}

bool dsp_mute(audio_line& line, int value) {
    return dsp_send(line.control, dsp_request::mute, value);
}

bool vpdsp_gpio_config(device& control, int configuration) {
    constexpr uint32_t as_output = 1;
    return (configuration & dsp_pin) &&
           dsp_send(control, dsp_request::configure_pin, ((configuration & 0xFF) << 4) + as_output);
}

bool vpdsp_gpio_ctl(device& control, int configuration, int level) {
    const int bit = configuration & 15;
    bytes block = byte_writer()
                      .u8(configuration >> 4)
                      .u8(configuration >> 12)
                      .le16(1 << bit)
                      .le16(level << bit)
                      .zeros(2)
                      .take();
    return dsp_send(control, dsp_request::drive_pin, block);
}

uint16_t vpdsp_gpio_get_state(device& control, uint16_t group) {
    bytes block = byte_writer().le16(group).le16(0).take();
    if (!dsp_send(control, dsp_request::read_pins, block))
        return 0;
    return byte_reader(byte_view(block).subspan(2)).le16();
}

} // namespace atactl
