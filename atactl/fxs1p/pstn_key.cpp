#include "fxs1p/pstn_key.h"

#include <fcntl.h>

#include <cstdlib>

#include "base/settings.h"
#include "core/registry.h"
#include "fxs1p/pstn_hook.h"
#include "fxs1p/pstn_ring.h"
#include "hw/cid_receiver.h"
#include "hw/dtmf.h"
#include "platform/debug_log.h"
#include "services/line_info.h"

namespace atactl {
namespace {

constexpr int most_emergency_numbers = 10;
constexpr milliseconds dtmf_cid_pause = 1000ms;

// At this many failed reads in a row the program ends, so that the platform starts it afresh.
constexpr int fatal_read_failures = 130;

struct pstn_line : channel_object {
    device control;
    cid_receiver receiver{control};
    int read_failures = 0;
    fxs_channel* owner = nullptr;
    std::vector<std::string> emergency_numbers;
    std::string dtmf;
    timer_handle dtmf_cid_timer;
};

std::unique_ptr<pstn_line> pstn_key;

pstn_line* registered_line() {
    auto* line = static_cast<pstn_line*>(get_pstn_key());
    if (!line)
        ATA_LOG("get pstn_key failed!");
    return line;
}

void announce_caller(const cid_info& caller) {
    emit_event_to_all_channels(no_line, "CID_RCV", {.caller = &caller});
}

// The ring timer is started so that a caller ID which no ring follows still ends in a release.
void dtmf_cid_received(pstn_line& line) {
    cid_info caller;
    caller.number = cut(std::exchange(line.dtmf, {}), cid_info::longest_text);
    if (ignore_pstn_incoming_call())
        return;
    ATA_LOG("CID Received");
    start_pstn_ring_timer();
    announce_caller(caller);
}

void on_cid_data(pstn_line& line, const dsp_message& piece) {
    const received_cid result = vpDspEventRcvCid(line.receiver, piece);
    if (!result.caller)
        return;
    if (result.multiple_format)
        report_line_info(pstn_line_id, "PSTN", *result.caller);
    ATA_LOG("CID Received");
    if (!ignore_pstn_incoming_call())
        announce_caller(*result.caller);
}

void on_key(pstn_line& line, char key) {
    ATA_LOG("DTMF=%c", key);
    if (line.owner) {
        emit_key(*line.owner, key);
    } else {
        append_key(line.dtmf, key);
        start_timer(line.dtmf_cid_timer);
    }
}

void pstn_key_callback(pstn_line& line) {
    std::array<uint8_t, dsp_packet_size> buffer{};
    const auto packet = line.control.read(buffer);
    line.read_failures = packet ? 0 : line.read_failures + 1;
    if (line.read_failures == fatal_read_failures)
        std::_Exit(-1);
    const auto message = packet ? decode_dsp_message(*packet) : std::nullopt;
    if (!message)
        return;
    if (message->type == dsp_event::key) {
        if (const auto key = key_of_code(message->value))
            on_key(line, *key);
        return;
    }
    if (message->type == dsp_event::caller_id)
        on_cid_data(line, *message);
    ATA_LOG("receive dsp msg: %x", byte_reader(buffer).le16());
}

void emergency_call_init(pstn_line& line) {
    for (int key = 1; key <= most_emergency_numbers; ++key) {
        std::string number = setting_text(strfmt("STAR_CMD_EMERGENT_NUM_%d", key));
        if (!number.empty())
            line.emergency_numbers.push_back(std::move(number));
    }
}

} // namespace

void pstn_key_create(int id) {
    ATA_LOG("!!! PSTN key create: %d!!!!", id);
    auto created = std::make_unique<pstn_line>();
    pstn_line& line = *created;
    const std::string path = strfmt("/dev/vpdspctl%d", id);
    if (!line.control.open(path, O_RDWR | O_NONBLOCK)) {
        ATA_LOG("%s:%m", path.c_str());
        return;
    }
    pstn_key = std::move(created);
    line.line_id = id;
    line.kind = CHANNEL_TYPE_PSTN_KEY;
    listen_for_dtmf(line.control);
    line.control.watch([&line] { pstn_key_callback(line); });
    emergency_call_init(line);
    if (configured_hook_mode() == hook_detection::shared)
        start_cid_receiver(line.receiver);
    line.dtmf_cid_timer = create_timer(dtmf_cid_pause, [&line] { dtmf_cid_received(line); });
    register_channel(line);
}

bool get_control_of_pstn_key(fxs_channel& channel) {
    ATA_LOG("get control of pstn key !!!!");
    pstn_line* line = registered_line();
    if (!line)
        return false;
    if (line->owner) {
        ATA_LOG("psnt_key already has owener!");
        return false;
    }
    line->owner = &channel;
    return true;
}

bool release_control_of_pstn_key(const fxs_channel& channel) {
    ATA_LOG("release control of pstn key !!!!");
    pstn_line* line = registered_line();
    if (!line)
        return false;
    if (line->owner != &channel) {
        ATA_LOG("channel %d isn't the owener of pstn_key!", channel.line_id);
        return false;
    }
    line->owner = nullptr;
    return true;
}

const std::vector<std::string>& emergency_numbers() {
    static const std::vector<std::string> none;
    return pstn_key ? pstn_key->emergency_numbers : none;
}

bool emergency_calling_on() {
    return !emergency_numbers().empty();
}

bool emergency_call_enable() {
    const bool enabled = emergency_calling_on();
    ATA_LOG("!!!!!!!!!! emergency_call.enable=%d !!!!!!!!!", enabled);
    return enabled;
}

} // namespace atactl
