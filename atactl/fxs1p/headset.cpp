#include "fxs1p/headset.h"

#include "base/settings.h"
#include "core/link.h"
#include "fxs1p/pstn_port.h"
#include "fxs1p/voip_state.h"
#include "hw/prompts.h"
#include "platform/debug_log.h"

namespace atactl {
namespace {

constexpr int default_front_end = 2;
constexpr milliseconds headset_blink = 1000ms;
constexpr milliseconds answering_time = 1s;

// A board whose front end has no mode for the headset is left alone.
void switch_headset_phone_afe(fxs_channel& channel, const char* key) {
    if (setting_text("HEADSET_AFE").empty())
        return;
    clean_up_cid(channel.cid);
    const auto setting = getsyscfg(key);
    const int mode = setting ? to_number(*setting) : default_front_end;
    ATA_LOG("%s %s afe=%d", key, setting.value_or("").c_str(), mode);
    afe_switching(channel.audio, mode);
}

bool headset_plugged_in(const fxs_channel& channel) {
    ATA_LOG("headset_plugin=%d", channel.headset_present);
    return channel.headset_present;
}

} // namespace

void watch_headset(fxs_channel& channel) {
    port_of(channel).headset = headset_poller_create([&channel](int reading) {
        channel.headset_present = reading != 0;
        if (!channel.headset_present)
            channel.headset_active = false;
    });
}

void use_headset(fxs_channel& channel) {
    channel.headset_active = true;
    switch_headset_phone_afe(channel, "HEADSET_AFE");
    make_led_blinking(channel.line_led.get(), headset_blink);
}

void use_handset(fxs_channel& channel) {
    channel.headset_active = false;
    switch_headset_phone_afe(channel, "AFE");
    stop_led_blinking(channel.line_led.get());
    led_event(channel.line_led.get(), channel.off_hook ? "HookUp" : "HookDown");
}

int answer_the_incoming_call(fxs_channel& channel) {
    if (!headset_plugged_in(channel))
        return 0;
    set_ringing(channel, false);
    unix_write(channel, "hd");
    use_headset(channel);
    return enter_state(channel, voip_answering_incoming_call_state, answering_time);
}

int reject_the_incoming_call(fxs_channel& channel) {
    if (channel.headset_present)
        unix_write(channel, "hu");
    return 0;
}

int headset_phone_switching(fxs_channel& channel) {
    if (!headset_plugged_in(channel))
        return 0;
    if (channel.headset_active && channel.off_hook)
        use_handset(channel);
    else
        use_headset(channel);
    return 0;
}

int funckey_drop_call(fxs_channel& channel) {
    if (!on_headset(channel))
        return 0;
    unix_write(channel, "hu");
    dsp_stop_music(channel.audio);
    return load_idle_state(channel);
}

} // namespace atactl
