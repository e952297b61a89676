// A port's DSP with the telephone on it. From the driver's requests and frames alone it works out
// what a person at that telephone would notice, and says so on the console.
#pragma once

#include "platform/event_loop.h"
#include "sim/ataboard/caller_id.h"
#include "sim/ataboard/device_server.h"

namespace sim {

// One line of the console.
void say(const std::string& who, const std::string& what);

// The requests of a DSP, by the low byte of their numbers.
enum class dsp_request : uint8_t {
    tone = 0x01,
    ring_off = 0x02,
    play_key = 0x03,
    front_end = 0x04,
    key_detector = 0x0F,
    loop = 0x17,
    fsk = 0x18,
    cid_receiver = 0x3E,
    ring = 0x46,
    read_pins = 0x52,
};

// A DSP's message, with the fields from its seventh byte on.
void dsp_report(served_device& dsp, uint8_t type, const bytes& fields);
void dsp_report_key(served_device& dsp, char key);

// In the order of their codes.
constexpr std::string_view keys = "0123456789*#";

class telephone {
public:
    telephone(int number, bool inverted_hook, std::optional<uint32_t> headset_mode);
    telephone(const telephone&) = delete;
    telephone& operator=(const telephone&) = delete;

    served_device control;
    served_device media;

    bool off_hook() const { return off_hook_; }
    bool on_pstn_line() const { return on_pstn_line_; }
    bool holds_pstn_line() const { return on_pstn_line_ && off_hook_; }
    bool detects_keys() const { return detects_keys_; }

    // How many lines it has printed, by which the console sees that it has reacted.
    unsigned remarks() const { return remarks_; }

    void set_hook(bool off_hook);
    void set_relay(bool on_pstn_line);
    void ring_bell(bool on);
    void show_caller(const caller& who);
    void handle_request(dsp_request request, uint32_t value);

private:
    void remark(const std::string& what);
    void report_hook();
    void play_tone(uint32_t value);
    void play_key(uint32_t value);
    void set_key_detector(uint32_t mode);
    void set_loop(uint32_t state);
    void set_front_end(uint32_t mode);
    void end_ringing();
    void take_frame(byte_view frame);
    void take_fsk_bits(byte_reader& in);
    void take_sound(byte_view words);
    void end_stream();

    int number_;
    bool inverted_hook_;
    std::optional<uint32_t> headset_mode_;
    unsigned remarks_ = 0;

    bool off_hook_ = false;
    bool on_pstn_line_ = false;
    bool reported_off_hook_ = false;
    bool on_headset_ = false;
    bool detects_keys_ = false;

    bool bell_ = false;
    bool ringing_ = false;  // which includes the pauses between rings
    bool released_ = false; // the port has gone to standby since the last ring
    timer_handle quiet_timer_;
    timer_handle key_timer_;

    std::vector<bool> fsk_bits_;
    std::string spoken_;
    std::string last_recording_;
};

} // namespace sim
