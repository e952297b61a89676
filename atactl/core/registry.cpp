#include "core/registry.h"

#include "platform/debug_log.h"
#include "platform/syscfg.h"

namespace atactl {

int telport = max_ports;

namespace {

constexpr int no_such_slot = -1;

std::array<channel_object*, max_ports> channels{};

// A slot keeps the type of the last object that it held, and is of type 0 until it holds one.
std::array<channel_type, max_ports> types{};

bool is_slot(int id) {
    return id >= 0 && id < max_ports;
}

channel_object* first_of_kind(channel_type kind) {
    for (channel_object* object : channels) {
        if (object && object->kind == kind)
            return object;
    }
    return nullptr;
}

} // namespace

void coordinator_init() {
    channels = {};
    const auto setting = getsyscfg("TELPORT");
    telport = setting ? to_int(*setting) : max_ports;
    if (telport > max_ports) {
        ATA_LOG("TELPORT is %d, but a device has at most %d ports", telport, max_ports);
        telport = max_ports;
    }
}

bool register_channel(channel_object& object) {
    const int id = object.line_id;
    if (!is_slot(id) || (channels[id] && channels[id] != &object))
        return false;
    channels[id] = &object;
    types[id] = object.kind;
    return true;
}

bool unregister_channel(int id) {
    return is_slot(id) && std::exchange(channels[id], nullptr);
}

channel_object* get_channel_by_id(int id) {
    return is_slot(id) ? channels[id] : nullptr;
}

int get_channel_type_by_id(int id) {
    return is_slot(id) ? types[id] : no_such_slot;
}

channel_object* get_fxo() {
    return first_of_kind(CHANNEL_TYPE_FXO);
}

channel_object* get_pstn_key() {
    return first_of_kind(CHANNEL_TYPE_PSTN_KEY);
}

fxs_channel* get_fxs_channel(int id) {
    channel_object* object = get_channel_by_id(id);
    return object && object->kind == CHANNEL_TYPE_FXS ? static_cast<fxs_channel*>(object) : nullptr;
}

std::vector<fxs_channel*> fxs_channels() {
    std::vector<fxs_channel*> ports;
    for (int id = 0; id < max_ports; ++id) {
        if (fxs_channel* channel = get_fxs_channel(id))
            ports.push_back(channel);
    }
    return ports;
}

bool get_login_state_by_line(int line_id) {
    const fxs_channel* channel = get_fxs_channel(line_id);
    return channel && channel->registered;
}

bool has_login_line() {
    return std::ranges::any_of(fxs_channels(), &fxs_channel::registered);
}

void emit_event_to_all_channels(int except_line, std::string_view event,
                                const event_argument& argument) {
    for (fxs_channel* channel : fxs_channels()) {
        if (channel->line_id != except_line)
            ata_emit_event(*channel, event, argument);
    }
}

void emit_event_to_all_leds(std::string_view event) {
    for (const fxs_channel* channel : fxs_channels())
        led_event(channel->line_led.get(), event);
}

void sync_all_leds() {
    emit_event_to_all_leds("SYNC");
}

// The caller keeps the line as its peer even when no port has it.
bool make_internal_call(fxs_channel& channel, int line_id, std::string_view event) {
    if (line_id == channel.line_id)
        return false;
    channel.internal_peer = line_id;
    fxs_channel* peer = get_fxs_channel(line_id);
    if (!peer)
        return false;
    peer->internal_peer = channel.line_id;
    ata_emit_event(*peer, event);
    return true;
}

bool release_internal_call(fxs_channel& channel, std::string_view event) {
    fxs_channel* peer = get_fxs_channel(channel.internal_peer);
    if (!peer)
        return false;
    channel.internal_peer = peer->internal_peer = no_line;
    ata_emit_event(*peer, event);
    return true;
}

bool emit_event_to_call_part(fxs_channel& channel, std::string_view event,
                             const event_argument& argument) {
    fxs_channel* peer = get_fxs_channel(channel.internal_peer);
    if (peer)
        ata_emit_event(*peer, event, argument);
    return peer != nullptr;
}

} // namespace atactl
