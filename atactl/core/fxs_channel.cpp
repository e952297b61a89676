#include "core/fxs_channel.h"

#include <fcntl.h>

#include "base/settings.h"
#include "core/link.h"
#include "core/registry.h"
#include "core/star_cmd.h"
#include "hw/dtmf.h"
#include "hw/gpio.h"
#include "hw/prompts.h"
#include "platform/debug_log.h"
#include "platform/files.h"

namespace atactl {
namespace {

constexpr milliseconds hook_debounce_time = 200ms;
constexpr int ports_per_dsp = 4;

std::array<std::unique_ptr<fxs_channel>, max_ports> all_ports;

// The hook pins of each DSP at start-up. A set bit is a handset that was already off hook.
std::array<uint16_t, max_ports / ports_per_dsp> h_state{};

uint16_t nstate_pin_mask(int id) {
    return 1 << (6 + id % ports_per_dsp);
}

void read_hook_pins(fxs_channel& channel) {
    constexpr uint16_t pin_group = 0x90;
    constexpr uint16_t hook_pins = 0x3C0;
    if (slic < 1 || slic == slic_without_loop_states)
        return;
    if (channel.line_id % ports_per_dsp == 0)
        h_state[channel.line_id / ports_per_dsp] =
            vpdsp_gpio_get_state(channel.audio.control, pin_group) & hook_pins;
    ATA_LOG("h_state=%x", h_state[0]);
    ATA_LOG("h_state2=%x", h_state[1]);
}

// Only the last state of a burst of hook messages counts.
void hook_lowpass(fxs_channel& channel) {
    const bool inverted = slic > slic_without_loop_states;
    channel.off_hook = (channel.hook_state == 0) != inverted;
    clear_dtmf_buf(channel.audio);
    ata_emit_event(channel, channel.off_hook ? "HookUp" : "HookDown");
}

void channel_processHook(fxs_channel& channel, int state) {
    ATA_LOG("channel %d Hook state: %d", channel.line_id, state);
    channel.hook_state = state;
    if (!std::exchange(channel.star.survives_hook_change, false))
        channel.star.buffer.clear();
    start_timer(channel.hook_timer);
}

void channel_processKey(fxs_channel& channel, int code) {
    if (const auto key = key_of_code(code))
        emit_key(channel, *key);
}

// The DSP has two numbers for the answer tone of a fax machine.
void channel_processTone(fxs_channel& channel, int number) {
    if (number != 1 && number != 2)
        return;
    set_2100hz_detector(channel.audio, false);
    if (fax_enable(channel.line_id))
        unix_write(channel, "ced");
}

void fxs_callback(fxs_channel& channel) {
    std::array<uint8_t, dsp_packet_size> buffer{};
    const auto packet = channel.audio.control.read(buffer);
    if (!packet) {
        ATA_SYS_ERROR();
        return;
    }
    const auto message = decode_dsp_message(*packet);
    if (!message)
        return;
    const auto type = static_cast<unsigned>(message->type);
    switch (message->type) {
    case dsp_event::ready:
        ATA_LOG("msg.type=%x  !!!!!!! system ready MSG received !!!!!!!!", type);
        break;
    case dsp_event::dtmf_ack:
        handle_dtmf_ack(channel.audio);
        break;
    case dsp_event::key:
        channel_processKey(channel, message->value);
        break;
    case dsp_event::tone:
        channel_processTone(channel, message->value);
        break;
    case dsp_event::hook:
        channel_processHook(channel, message->value);
        break;
    default:
        ATA_LOG("receive dsp msg: %x", type);
    }
}

void set_fxs_io_params(fxs_channel& channel) {
    const int port = channel.line_id + 1;
    channel.relay_pin = setting_number(strfmt("S_L%d_R", port));
    channel.relay_level = setting_number(strfmt("S_L%d_R_D", port));
    channel.line_led_cfg = setting_number(strfmt("S_L%d_LED", port));
    if (channel.line_led_cfg & dsp_pin) {
        vpdsp_gpio_config(channel.audio.control, channel.line_led_cfg);
        channel.dsp_led_timer =
            create_timer(500ms, [cfg = channel.line_led_cfg] { LIGHT(cfg, led_out); });
        start_timer(channel.dsp_led_timer);
    }
    channel.message_led_cfg = setting_number(strfmt("S_L%d_MSG", port));
    const std::string default_line = setting_text(strfmt("S_L%d_DFC", port));
    ATA_LOG("index=%d %s", port, default_line.c_str());
    channel.pstn_by_default = default_line == "PSTN";
}

void set_fxs_params(fxs_channel& channel) {
    channel.hook_timer = create_timer(hook_debounce_time, [&channel] { hook_lowpass(channel); });
    channel.cid.ring = [&channel](bool on) { set_ringing(channel, on); };
    set_fxs_io_params(channel);
    star_cmd_init(channel);
}

billed_port as_billed_port(fxs_channel& channel) {
    return {channel.line_id, [&channel](const char* event) { ata_emit_event(channel, event); },
            [&channel] { return channel.off_hook; },
            [&channel] {
                return channel.dialled_number.empty() ? channel.input : channel.dialled_number;
            }};
}

// Where a port is can be read from this line of the log.
int enter_state_as(fxs_channel& channel, const char* name, const channel_state& state,
                   milliseconds timeout, input_is input, const char* timeout_event) {
    if (channel.state != &state || std::string_view(channel.state_name) != name)
        ATA_LOG("channel %d enters %s", channel.line_id, name);
    _ata_load_state(channel, name, state, timeout, input, timeout_event);
    return 0;
}

// Everything that can fail. It comes first, because the loop cannot stop watching a descriptor.
bool open_channel(fxs_channel& channel) {
    const std::string path = strfmt("/dev/vpdspctl%d", channel.line_id);
    if (!channel.audio.control.open(path, O_RDWR | O_NONBLOCK)) {
        ATA_LOG("open %s: %m", path.c_str());
        return false;
    }
    register_audio(channel.audio, channel.line_id);
    gen_ring(channel.audio, ring::off);
    read_hook_pins(channel);
    if (callback_create(channel))
        return true;
    ATA_LOG("FXS1P callback create unsuccessfully!");
    unregister_audio(channel.audio);
    return false;
}

} // namespace

fxs_channel* fxs_create(int id, const edition& traits) {
    ATA_LOG("channel fxs %d create!", id);
    auto created = std::make_unique<fxs_channel>(traits);
    fxs_channel& channel = *created;
    channel.line_id = id;
    if (!open_channel(channel)) {
        ATA_LOG("FXS channel create failed!");
        return nullptr;
    }
    all_ports[id] = std::move(created);
    channel.call_waiting_off = call_waiting_disabled();
    channel.h323 = getsyscfg("ENDPOINT_TYPE") == "H323";
    set_autodial_time(channel);
    create_channel_ipin_callback(channel);
    channel.billing = bill_create(as_billed_port(channel));
    register_channel(channel);
    set_fxs_params(channel);
    channel.audio.control.watch([&channel] { fxs_callback(channel); });
    return &channel;
}

void create_line_led(fxs_channel& channel) {
    channel.line_led = create_led(channel.line_led_cfg, telport != 1, sync_all_leds);
}

void set_initial_loop_state(fxs_channel& channel) {
    const uint16_t hook_state = h_state[channel.line_id / ports_per_dsp];
    const uint16_t pin_mask = nstate_pin_mask(channel.line_id);
    ATA_LOG("hook_state=%x pin_mask=%x", hook_state, pin_mask);
    vpdsp_loopstat_set(channel.audio,
                       hook_state & pin_mask ? loop_state::active : loop_state::standby);
}

int enter_state(fxs_channel& channel, const channel_state& state, milliseconds timeout,
                input_is input, const char* timeout_event) {
    return enter_state_as(channel, state.name, state, timeout, input, timeout_event);
}

int reenter_as(fxs_channel& channel, const char* name, milliseconds timeout) {
    return enter_state_as(channel, name, *channel.state, timeout, input_is::cleared, timed_out);
}

int load_idle_state(fxs_channel& channel) {
    channel.traits.load_idle_state(channel);
    return 0;
}

std::optional<dsp_message> decode_dsp_message(byte_view packet) {
    auto message = parse_dsp_message(packet);
    if (!message)
        ATA_LOG("short dsp msg: %zu bytes", packet.size());
    return message;
}

int emit_key(fxs_channel& channel, char key) {
    return ata_emit_event(channel, key_event(key), {std::string_view(&key, 1)});
}

void set_autodial_time(fxs_channel& channel) {
    const seconds time(setting_number("AUTODIAL_TIME"));
    channel.autodial_time = time < 2s ? 5s : time;
}

void set_ringing(fxs_channel& channel, bool on) {
    channel.traits.ring(channel, on);
}

void silence(fxs_channel& channel) {
    gen_tone(channel.audio, tone::none);
    dsp_stop_music(channel.audio);
}

void show_text(fxs_channel& channel, std::string_view text) {
    if (channel.line_id != 0)
        return;
    if (channel.lcd)
        screen_display(*channel.lcd, text);
    else
        write_all(STDOUT_FILENO, std::string(text) + "\n");
}

void show_on_screen(fxs_channel& channel, std::string_view text) {
    if (channel.traits.has_screen)
        show_text(channel, text);
}

} // namespace atactl
