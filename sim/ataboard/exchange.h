// The PSTN line with the exchange at its far end, the DSP that listens on it, and its ring
// interrupt.
#pragma once

#include <deque>

#include "sim/ataboard/telephone.h"

namespace sim {

struct pstn_call {
    caller who;
    bool dtmf = false;  // the caller ID comes as keys, not as FSK
    bool early = false; // before the first ring, not after it
};

class exchange {
public:
    exchange(std::deque<telephone>& telephones, served_device& gpio);
    exchange(const exchange&) = delete;
    exchange& operator=(const exchange&) = delete;

    served_device dsp;
    uint32_t ring_interrupt_mask = 0;

    bool plugged() const { return plugged_; }
    bool taken() const { return taken_; }

    void plug(bool plugged);

    // False when the line is dead or busy.
    bool call(const pstn_call& call);
    void give_up();

    // A key of a telephone that is on the line.
    void hear_key(char key);

    // To be called when a hook or a relay has moved.
    void sense_current();

private:
    void after(milliseconds delay, void (exchange::*step)());
    void start_ring();
    void go_on_ringing();
    void send_caller_id();
    void set_ring_signal(bool on);
    void say_dialled();

    std::deque<telephone>& telephones_;
    served_device& gpio_;
    bool plugged_ = true;
    bool taken_ = false;
    bool receiver_armed_ = false;

    std::optional<pstn_call> call_;
    bool caller_id_sent_ = false;
    bool ring_signal_ = false;
    int reports_left_ = 0;
    timer_handle call_timer_ = create_timer(0ms, {});

    std::string dialled_;
    timer_handle dial_timer_ = create_timer(1s, [this] { say_dialled(); });
};

} // namespace sim
