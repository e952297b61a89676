#include "fxs1p/pstn_ring.h"

#include "base/settings.h"
#include "core/registry.h"
#include "fxs1p/pstn_hook.h"
#include "hw/gpio.h"
#include "platform/debug_log.h"

namespace atactl {
namespace {

constexpr int default_least_frequency = 12;
constexpr uint32_t driver_parameter = 350;

void pstn_ring_stop() {
    ATA_LOG("PSTNReleaseCall");
    emit_event_to_all_channels(no_line, "PSTNReleaseCall");
}

void enable_ring_detect();

struct {
    timer_handle ring_timer = create_timer(6000ms, pstn_ring_stop);
    timer_handle enable_timer = create_timer(500ms, enable_ring_detect);
    uint8_t pin = 0;
    uint8_t level = 0;
    bool to_every_port = false;
    bool ring_detect = false;
    bool stop_pending = false;
    bool pots_incall_disable = false;
} pstn_ring;

struct call_block {
    bool blocked = false;
    bool marked = false;
};

std::array<call_block, max_ports> call_blocks;

// A telephone has hung up on the line: unless it rings again, the call is over.
void enable_ring_detect() {
    stop_timer(pstn_ring.enable_timer);
    start_pstn_ring_timer();
}

uint32_t pin_mask() {
    return pstn_ring.pin < 32 ? uint32_t{1} << pstn_ring.pin : 0;
}

void on_ring() {
    ATA_LOG("PSTNIncomingCall");
    stop_pstn_ring_timer();
    pstn_ring.stop_pending = false;
    if (ignore_pstn_incoming_call())
        return;
    if (pstn_ring.to_every_port)
        emit_event_to_all_channels(no_line, "PSTNIncomingCall");
    else
        emit_pstn_ring(no_line);
}

void gpio_callback() {
    std::array<uint8_t, 4> buffer{};
    const auto report = gpio_device().read(buffer);
    if (!report) {
        ATA_SYS_ERROR();
        return;
    }
    byte_reader in(*report);
    const uint32_t status = in.le32();
    if (!in.ok())
        ATA_LOG("short ring status: %zu bytes", report->size());
    else if (status == 0 && !std::exchange(pstn_ring.stop_pending, true))
        start_pstn_ring_timer();
    else if (status != 0 && status == pin_mask() && pstn_ring.ring_detect)
        on_ring();
}

bool pstn_ring_disable() {
    return setting_on("PSTN_INCALL_IGNORE");
}

} // namespace

void fxs1p_pstn_ring_create() {
    static bool created = false;
    if (std::exchange(created, true))
        return;
    pstn_ring.pin = setting_number("RING");
    pstn_ring.level = setting_number("RING_D");
    pstn_ring.to_every_port = telport == 1 || configured_hook_mode() == hook_detection::per_port;
    start_ring_detect();
    const std::string frequency = setting_text("PSTN_MIN_FREQ");
    gpio_irq(pin_mask(), true, frequency.empty() ? default_least_frequency : to_int(frequency),
             driver_parameter);
    gpio_device().watch(gpio_callback);
}

void start_ring_detect() {
    pstn_ring.ring_detect = true;
}

void stop_ring_detect() {
    pstn_ring.ring_detect = false;
}

void start_pstn_ring_timer() {
    start_timer(pstn_ring.ring_timer);
}

void stop_pstn_ring_timer() {
    stop_timer(pstn_ring.ring_timer);
}

void disable_ring_detect() {
    stop_pstn_ring_timer();
    start_timer(pstn_ring.enable_timer);
}

bool ignore_pstn_incoming_call() {
    return pstn_ring_disable() && has_login_line();
}

void emit_pstn_ring(int except_line) {
    for (fxs_channel* channel : fxs_channels()) {
        const int id = channel->line_id;
        if (id == except_line || !channel->state || get_syscfg("L%d_PSTN_RING", id + 1) != "1")
            continue;
        const std::string_view state = channel->state_name;
        if (state == "IDLE" || state == "PSTN IDLE" || state == "PSTN INCOMING CALL STATE")
            ata_emit_event(*channel, "PSTNIncomingCall");
        else
            emit_event_to_all_channels(id, "PSTNIncomingCall");
    }
}

void pstn_ring_detect(const std::function<void(int state)>& poll_callback) {
    stop_pstn_ring_timer();
    poll_callback(ringstate(pstn_ring.pin, pstn_ring.level));
    start_pstn_ring_timer();
}

bool pots_in_call_disable() {
    return pstn_ring.pots_incall_disable;
}

void set_pots_incoming_call_disable(bool disable) {
    pstn_ring.pots_incall_disable = disable;
}

bool pots_i_call_disable(const fxs_channel& channel, call_phase phase) {
    call_block& block = call_blocks[channel.line_id];
    const bool refused = block.blocked || pots_in_call_disable();
    if (refused || phase == call_phase::over)
        block.marked = phase == call_phase::beginning;
    return refused;
}

bool pots_i_call_to_all_channels_forbiden() {
    const auto ports = fxs_channels();
    return !ports.empty() && std::ranges::all_of(ports, [](const fxs_channel* channel) {
        return call_blocks[channel->line_id].blocked;
    });
}

void emit_pstn_ring_to_all_channels(int except_line, std::string_view event,
                                    const event_argument& argument, call_phase phase) {
    for (fxs_channel* channel : fxs_channels()) {
        if (channel->line_id != except_line && !pots_i_call_disable(*channel, phase))
            ata_emit_event(*channel, event, argument);
    }
}

} // namespace atactl
