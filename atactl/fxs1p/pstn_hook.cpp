#include "fxs1p/pstn_hook.h"

#include "base/settings.h"
#include "core/registry.h"
#include "fxs1p/pstn_port.h"
#include "hw/gpio.h"
#include "platform/debug_log.h"

namespace atactl {
namespace {

constexpr milliseconds debounce_time = 200ms;

void poll_hook(pstn_hook& detector) {
    const int state = read_pstn_hook(&detector);
    if (state != std::exchange(detector.last_state, state)) {
        if (state == reads_on_hook)
            reset_line_detect_timer();
        start_timer(detector.debounce_timer);
    }
    start_timer(detector.poll_timer);
}

void hook_detecting(const pstn_hook& detector) {
    const int state = read_pstn_hook(&detector);
    if (state != detector.last_state)
        return;
    const char* event = state == reads_off_hook ? "PSTNHookUp" : "PSTNHookDown";
    if (!detector.channel) {
        emit_event_to_all_channels(no_line, event);
    } else if (state == reads_off_hook || state == reads_on_hook) {
        ATA_LOG("%s", event);
        ata_emit_event(*detector.channel, event);
    }
}

std::shared_ptr<pstn_hook> start_detector(fxs_channel* channel, const std::string& pin_key,
                                          milliseconds poll_interval) {
    auto detector = std::make_shared<pstn_hook>();
    pstn_hook& hook = *detector;
    hook.channel = channel;
    hook.pin = setting_number(pin_key);
    hook.level = setting_number(pin_key + "_D");
    hook.debounce_timer = create_timer(debounce_time, [&hook] { hook_detecting(hook); });
    hook.poll_timer = create_timer(poll_interval, [&hook] { poll_hook(hook); });
    start_timer(hook.poll_timer);
    return detector;
}

std::shared_ptr<pstn_hook> multi_pstn_hook_create() {
    static const auto shared = start_detector(nullptr, "HOOK", 50ms);
    return shared;
}

std::shared_ptr<pstn_hook> standalone_pstn_hook_create(fxs_channel& channel) {
    ATA_LOG("channel_id: %d pstn hook detector creating!", channel.line_id);
    return start_detector(&channel, strfmt("S_L%d_HOOK", channel.line_id + 1), 300ms);
}

} // namespace

hook_detection configured_hook_mode() {
    return getsyscfg("HOOK_MODE") == "MULTI" ? hook_detection::shared : hook_detection::per_port;
}

std::shared_ptr<pstn_hook> pstn_hook_create(fxs_channel& channel, hook_detection mode) {
    return mode == hook_detection::shared ? multi_pstn_hook_create()
                                          : standalone_pstn_hook_create(channel);
}

int read_pstn_hook(const pstn_hook* detector) {
    return detector ? hookstate(detector->pin, detector->level) : reading_failed;
}

} // namespace atactl
