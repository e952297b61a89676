#include "hw/front_panel.h"

#include "base/settings.h"
#include "hw/gpio.h"
#include "platform/debug_log.h"

namespace atactl {
namespace {

// In polls of 50 ms.
constexpr int long_press = 5;
constexpr int very_long_press = 30;

struct {
    timer_handle timer;
    int count = 0;
    uint32_t pin = 0;
    void (*pressed)(const char* event) = nullptr;
} funckey;

bool headset_install = false;

void report_press(int polls) {
    if (polls >= very_long_press) {
        ATA_LOG("function key llong press");
        funckey.pressed("FuncKeyLLongP");
    } else if (polls >= long_press) {
        ATA_LOG("function key long press");
        funckey.pressed("FuncKeyLongP");
    } else {
        ATA_LOG("function key short press");
        funckey.pressed("FuncKeyShortP");
    }
}

// A reading that fails is neither a press nor a release: a press can answer or drop a call.
void funckey_detect() {
    const int pressed = hookstate(funckey.pin, 0);
    if (pressed > 0)
        funckey.count = std::min(funckey.count + 1, very_long_press);
    else if (pressed == 0 && funckey.count > 0)
        report_press(std::exchange(funckey.count, 0));
    start_timer(funckey.timer);
}

void headset_polling(headset_poller& poller) {
    poller.report(read_gpio(poller.pin));
    start_timer(poller.timer);
    headset_install = true;
}

} // namespace

void funckey_create(void (*pressed)(const char* event)) {
    const std::string pin = setting_text("FUNC_KEY");
    if (pin.empty() || funckey.timer)
        return;
    funckey.pin = to_unsigned(pin);
    funckey.pressed = pressed;
    funckey.timer = create_timer(50ms, funckey_detect);
    start_timer(funckey.timer);
}

std::unique_ptr<headset_poller> headset_poller_create(std::function<void(int reading)> report) {
    const std::string pin = setting_text("HEADSET_DT");
    if (pin.empty())
        return nullptr;
    auto poller = std::make_unique<headset_poller>();
    poller->pin = to_unsigned(pin);
    poller->report = std::move(report);
    poller->timer = create_timer(500ms, [self = poller.get()] { headset_polling(*self); });
    start_timer(poller->timer);
    return poller;
}

bool has_headset() {
    return headset_install;
}

} // namespace atactl
