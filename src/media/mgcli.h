// A line's client of the media process. Every session is a connection of its own, and ends with it.
// A request stops the whole agent until its reply has come, however long that takes.
#pragma once

#include <array>
#include <memory>

#include "media/mgproto.h"
#include "media/mgsock.h"

namespace sipua {

constexpr size_t mg_max_sessions = 16;
constexpr size_t mg_max_channels = 16;

// The channels as the media process last described them, in the order of their opening.
using mg_channel_list = std::vector<channel_info>;

struct mg_session {
    unique_fd connection; // closed early when it fails; the session then only waits to be closed
    mg_channel_list channels{};
};

// A session is known by its slot, which means nothing to another client: when a line replaces its
// client, its calls must forget their slots. -1 is never a slot.
struct mgcli {
    unique_fd control; // carried the request for `info`, and stays open
    std::string address;
    media_gateway_info info;
    std::array<std::optional<mg_session>, mg_max_sessions> sessions{};
};

// Connects and asks what the media process can do. Destroying the client ends all its sessions.
std::unique_ptr<mgcli> create_mgcli(std::string_view address);

// These send nothing. What a lookup returns is good until the session's next request.
const media_gateway_info& mgcli_getinfo(const mgcli& client);
std::optional<int> mgcli_create_session(mgcli& client);
bool mgcli_close_session(mgcli& client, int session);
const mg_channel_list* mgcli_get_session_info(mgcli& client, int session);
const channel_info* mgcli_get_channel_info(mgcli& client, int session, uint32_t channel_id);

// One request each. A failure is logged and leaves the stored channels as they were.
// Opening gives the channel id of the reply.
std::optional<uint32_t> mgcli_open_channel(mgcli& client, int session, const channel_info& request);
bool mgcli_close_channel(mgcli& client, int session, uint32_t channel_id);
bool mgcli_set_channel_info(mgcli& client, int session, uint32_t channel_id,
                            const channel_info& request);
bool mgcli_set_channel_enable(mgcli& client, int session, uint32_t channel_id,
                              channel_enable enable);
bool mgcli_send_event(mgcli& client, const mg_event& event);
bool mgcli_set_session_attr(mgcli& client, int session, std::string_view name,
                            std::string_view value);

// The same for a line that may not have reached its media process yet: without a client they fail.

inline const media_gateway_info* mg_get_info(const mgcli* client) {
    return client ? &mgcli_getinfo(*client) : nullptr;
}

inline std::optional<int> mg_create_session(mgcli* client) {
    return client ? mgcli_create_session(*client) : std::nullopt;
}

inline bool mg_close_session(mgcli* client, int session) {
    return client && mgcli_close_session(*client, session);
}

inline const channel_info* mg_get_channel_info(mgcli* client, int session, uint32_t channel_id) {
    return client ? mgcli_get_channel_info(*client, session, channel_id) : nullptr;
}

inline std::optional<uint32_t> mg_open_channel(mgcli* client, int session,
                                               const channel_info& request) {
    return client ? mgcli_open_channel(*client, session, request) : std::nullopt;
}

inline bool mg_close_channel(mgcli* client, int session, uint32_t channel_id) {
    return client && mgcli_close_channel(*client, session, channel_id);
}

inline bool mg_set_channel_info(mgcli* client, int session, uint32_t channel_id,
                                const channel_info& request) {
    return client && mgcli_set_channel_info(*client, session, channel_id, request);
}

inline bool mg_set_channel_enable(mgcli* client, int session, uint32_t channel_id,
                                  channel_enable enable) {
    return client && mgcli_set_channel_enable(*client, session, channel_id, enable);
}

inline bool mg_send_event(mgcli* client, const mg_event& event) {
    return client && mgcli_send_event(*client, event);
}

inline bool mg_set_session_attr(mgcli* client, int session, std::string_view name,
                                std::string_view value) {
    return client && mgcli_set_session_attr(*client, session, name, value);
}

} // namespace sipua
