// A port's LED: lit while the handset is off hook, and otherwise out or blinking. The event "SYNC"
// restarts the blinking, which keeps all LEDs in step.
#pragma once

#include <memory>

#include "base/state_machine.h"

namespace atactl {

// The values of LED_BLINKING.
enum class led_mode { steady = 0, always_blinking = 1, blinking_until_registered = 2 };

struct led : ata_state_machine<led> {
    int cfg = 0; // the pin, as LIGHT() takes it
    int phase = 0;
    milliseconds period = 100ms; // half of a blink
    led_mode mode = led_mode::steady;
    void (*sync_all)() = nullptr; // sends "SYNC" to every line's LED
};

std::unique_ptr<led> create_led(int cfg, bool may_blink, void (*sync_all)());

// These three do nothing where there is no LED.
void make_led_blinking(led* lamp, milliseconds period);
void stop_led_blinking(led* lamp);
void led_event(led* lamp, std::string_view event);

} // namespace atactl
