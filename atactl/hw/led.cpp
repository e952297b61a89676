#include "hw/led.h"

#include "base/settings.h"
#include "hw/gpio.h"

namespace atactl {

extern const ata_state<led> led_blinking_state;
extern const ata_state<led> led_on_state;

namespace {

int blink_on(led& lamp) {
    _ata_load_state(lamp, led_blinking_state, lamp.period);
    return 0;
}

int led_toggle(led& lamp) {
    LIGHT(lamp.cfg, lamp.phase);
    lamp.phase = lamp.phase == led_lit ? led_out : led_lit;
    return blink_on(lamp);
}

int led_sync(led& lamp) {
    lamp.phase = led_out;
    LIGHT(lamp.cfg, led_out);
    return blink_on(lamp);
}

int led_light_on(led& lamp) {
    LIGHT(lamp.cfg, led_lit);
    return 0;
}

int led_light_off(led& lamp) {
    LIGHT(lamp.cfg, led_out);
    return 0;
}

int led_hook_up(led& lamp) {
    _ata_load_state(lamp, led_on_state);
    return led_light_on(lamp);
}

// The LED blinks before the others are told, so that it is put in step with them.
int led_hook_down(led& lamp) {
    lamp.phase = led_lit;
    led_light_off(lamp);
    blink_on(lamp);
    lamp.sync_all();
    return 0;
}

// clang-format off
const ata_state<led> led_no_blinking_state{"LED NO BLINKING STATE", {
    {"HookUP",   led_light_on},
    {"HookDown", led_light_off},
}};

} // namespace

const ata_state<led> led_blinking_state{"LED BLINKING STATE", {
    {"OnTimedOut", led_toggle},
    {"SYNC",       led_sync},
    {"HookUp",     led_hook_up},
    {"HookDown",   led_hook_down},
}};

const ata_state<led> led_on_state{"LED ON STATE", {
    {"HookDown", led_hook_down},
}};
// clang-format on

std::unique_ptr<led> create_led(int cfg, bool may_blink, void (*sync_all)()) {
    auto lamp = std::make_unique<led>();
    lamp->cfg = cfg;
    lamp->sync_all = sync_all;
    const std::string blinking = setting_text("LED_BLINKING");
    if (may_blink && (blinking == "1" || blinking == "2")) {
        lamp->mode = static_cast<led_mode>(to_int(blinking));
        blink_on(*lamp);
    } else {
        stop_led_blinking(lamp.get());
        led_light_off(*lamp);
    }
    sync_all();
    return lamp;
}

void make_led_blinking(led* lamp, milliseconds period) {
    if (!lamp)
        return;
    lamp->period = period;
    blink_on(*lamp);
}

void stop_led_blinking(led* lamp) {
    if (lamp)
        _ata_load_state(*lamp, led_no_blinking_state);
}

void led_event(led* lamp, std::string_view event) {
    if (lamp)
        ata_emit_event(*lamp, event);
}

} // namespace atactl
