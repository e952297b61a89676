/*
 * Plays an incoming call as a chain of steps on a single timer, and follows whether a telephone
 * draws current from the line. A call begins with the ring or, when early, with the caller ID, and
 * each step sets up the next through after(). Answering, giving up and unplugging all end in
 * give_up, which breaks the chain.
 */
#include "sim/ataboard/exchange.h"

namespace sim {
namespace {

// A ring lasts 1.5 s in every 5, and the interrupt keeps reporting it.
constexpr milliseconds report_interval = 250ms;
constexpr int reports_per_ring = 6;
constexpr milliseconds ring_pause = 3500ms;
constexpr milliseconds ring_to_caller_id = 500ms;
constexpr milliseconds caller_id_to_first_ring = 2s;

constexpr uint8_t caller_id_data = 0xE8;
constexpr uint8_t last_piece = 1;
constexpr uint8_t receiver_off = 0xFF;

} // namespace

exchange::exchange(std::deque<telephone>& telephones, served_device& gpio)
    : telephones_(telephones), gpio_(gpio) {
    dsp.on_request = [this](uint32_t number, byte_view argument) {
        if (static_cast<dsp_request>(number) == dsp_request::cid_receiver && argument.size() > 1)
            receiver_armed_ = argument[1] != receiver_off;
    };
}

void exchange::plug(bool plugged) {
    plugged_ = plugged;
    if (!plugged)
        give_up();
    sense_current();
}

bool exchange::call(const pstn_call& call) {
    if (!plugged_ || taken_ || call_)
        return false;
    call_ = call;
    caller_id_sent_ = false;
    if (call.early)
        send_caller_id();
    else
        start_ring();
    return true;
}

void exchange::give_up() {
    call_.reset();
    stop_timer(call_timer_);
    // The signal is cleared only if it is on, so that no end of a ring is reported without a ring.
    if (ring_signal_)
        set_ring_signal(false);
}

void exchange::hear_key(char key) {
    if (!plugged_)
        return;
    dsp_report_key(dsp, key);
    // Keys gather here until dial_timer_ runs out or the current changes, and are then told as one
    // message.
    dialled_ += key;
    start_timer(dial_timer_);
}

void exchange::sense_current() {
    const bool current = plugged_ && std::ranges::any_of(telephones_, &telephone::holds_pstn_line);
    if (std::exchange(taken_, current) == current)
        return;
    // The keys were dialled before the change, so they are told first. call_ must be read before
    // give_up clears it, or an answered call would be told as "line taken".
    say_dialled();
    say("pstn", !current ? "line free" : call_ ? "answered" : "line taken");
    give_up();
}

void exchange::after(milliseconds delay, void (exchange::*step)()) {
    set_timer_callback(call_timer_, [this, step] { (this->*step)(); });
    start_timer(call_timer_, delay);
}

void exchange::start_ring() {
    reports_left_ = reports_per_ring;
    go_on_ringing();
}

void exchange::go_on_ringing() {
    // From 6, the first six passes switch the signal on, 250 ms apart. The seventh finds 0 after
    // 1.5 s and switches it off.
    set_ring_signal(reports_left_-- > 0);
    if (ring_signal_)
        after(report_interval, &exchange::go_on_ringing);
    else if (caller_id_sent_)
        after(ring_pause, &exchange::start_ring);
    else
        after(ring_to_caller_id, &exchange::send_caller_id);
}

void exchange::send_caller_id() {
    if (!call_)
        return;
    const pstn_call call = *call_;
    caller_id_sent_ = true;
    if (call.dtmf) {
        for (const char key : call.who.number)
            dsp_report_key(dsp, key);
    } else if (receiver_armed_) {
        const bytes message = caller_id_message(call.who);
        dsp_report(dsp, caller_id_data,
                   byte_writer().u8(message.size()).u8(last_piece).put(message).take());
    }
    for (telephone& phone : telephones_) {
        if (phone.on_pstn_line())
            phone.show_caller(call.who);
    }
    // After the first ring, 1.5 s of ringing, 0.5 s of silence and these 3 s together keep the
    // cycle at 5 s.
    after(call.early ? caller_id_to_first_ring : ring_pause - ring_to_caller_id,
          &exchange::start_ring);
}

void exchange::set_ring_signal(bool on) {
    ring_signal_ = on;
    // The mask is 0 until a ring_pins request sets it, and until then a ring is also reported as
    // 0.
    device_report(gpio_, byte_writer().le32(on ? ring_interrupt_mask : 0).data());
    for (telephone& phone : telephones_) {
        if (phone.on_pstn_line())
            phone.ring_bell(on);
    }
}

void exchange::say_dialled() {
    if (!dialled_.empty())
        say("pstn", "hears " + std::exchange(dialled_, {}));
}

} // namespace sim
