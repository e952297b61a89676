#include "fxs1p/pstn_port.h"

#include "base/settings.h"
#include "core/link.h"
#include "core/registry.h"
#include "fxs1p/pstn_key.h"
#include "fxs1p/pstn_ring.h"
#include "hw/gpio.h"
#include "platform/debug_log.h"

namespace atactl {
namespace {

constexpr milliseconds line_check_interval = 350ms;
constexpr int line_checks = 3;
constexpr size_t longest_pstn_digits = 3;

std::array<pstn_port, max_ports> ports;

int hook_reading(const fxs_channel& channel) {
    return read_pstn_hook(port_of(channel).hook_detector.get());
}

// A lifted telephone that draws no current has no line.
void pstn_hook_detect(fxs_channel& channel) {
    pstn_port& port = port_of(channel);
    if (hook_reading(channel) != reads_on_hook)
        return;
    if (--port.line_detect_count > 0) {
        start_timer(port.line_detect_timer);
        return;
    }
    ATA_LOG("!!!PSTN disconnected!!!");
    relay_to_voip(channel);
    ata_emit_event(channel, "PSTNDisCnt");
}

fxs_channel* find_channel_in_pstn_pick_up_state() {
    for (fxs_channel* channel : fxs_channels()) {
        if (port_of(*channel).relay_state == side::pstn && hook_reading(*channel) == reads_off_hook)
            return channel;
    }
    return nullptr;
}

std::string get_pstn_digits(int line_id) {
    return cut(setting_text(strfmt("ATA_PSTN_DIGITS_%d", line_id + 1)), longest_pstn_digits);
}

} // namespace

pstn_port& port_of(const fxs_channel& channel) {
    return ports[channel.line_id];
}

void pstn_port_create(fxs_channel& channel) {
    pstn_port& port = port_of(channel);
    port.pstn_digits = get_pstn_digits(channel.line_id);

    port.hook_mode = configured_hook_mode();
    port.hook_detector = pstn_hook_create(channel, port.hook_mode);
    port.line_detect_timer =
        create_timer(line_check_interval, [&channel] { pstn_hook_detect(channel); });
    create_ring_generator(channel);
}

bool rings_for_pstn_line(const fxs_channel& channel) {
    return port_of(channel).hook_mode == hook_detection::shared;
}

bool fxs1p_fxs_pstn_voip_switch(fxs_channel& channel, side to, bool take_control) {
    if (take_control && to == side::voip)
        release_control_of_pstn_key(channel);
    else if (take_control)
        get_control_of_pstn_key(channel);
    pstn_port& port = port_of(channel);
    stop_timer(port.line_detect_timer);
    port.relay_state = to;
    if (to == side::pstn)
        stop_pstn_ring_timer();
    return drive_relay(channel, to);
}

void relay_to_voip(fxs_channel& channel) {
    fxs1p_fxs_pstn_voip_switch(channel, side::voip, true);
}

bool return_to_voip(fxs_channel& channel) {
    if (port_of(channel).relay_state == side::voip)
        return false;
    relay_to_voip(channel);
    return true;
}

bool drive_relay(const fxs_channel& channel, side to) {
    return pstn_voip_switch(channel.relay_pin, (to == side::voip) == (channel.relay_level == 0));
}

pstn_switch switch_to_pstn(fxs_channel& channel) {
    pstn_port& port = port_of(channel);
    // A ring that came just as the handset was lifted has put this port on the line already.
    if (const fxs_channel* user = fxs1p_find_channel_in_pstn(channel); user && user != &channel) {
        ATA_LOG("Aleady has channel in PSTN state!");
        return pstn_switch::line_in_use;
    }
    // The shared detector senses the line's voltage, so with no telephone on it, it tells at once.
    if (port.hook_mode == hook_detection::shared && hook_reading(channel) == reads_off_hook) {
        ATA_LOG("!!!PSTN disconnected!!!");
        return pstn_switch::no_line;
    }
    fxs1p_fxs_pstn_voip_switch(channel, side::pstn, true);
    port.line_detect_count = line_checks;
    start_timer(port.line_detect_timer);
    return pstn_switch::done;
}

fxs_channel* fxs1p_find_channel_in_pstn(const fxs_channel& channel) {
    return port_of(channel).hook_mode == hook_detection::shared
               ? find_channel_in_pstn()
               : find_channel_in_pstn_pick_up_state();
}

fxs_channel* find_channel_in_pstn() {
    for (fxs_channel* channel : fxs_channels()) {
        if (port_of(*channel).relay_state == side::pstn)
            return channel;
    }
    return nullptr;
}

void handle_pstn_incoming_call(fxs_channel& channel) {
    if (rings_for_pstn_line(channel))
        ring_gen(channel, true);
    else
        fxs1p_fxs_pstn_voip_switch(channel, side::pstn, false);
    unix_write(channel, "hd");
}

void reset_line_detect_timer() {
    for (const pstn_port& port : ports)
        stop_timer(port.line_detect_timer);
}

} // namespace atactl
