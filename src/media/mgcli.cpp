#include "media/mgcli.h"

#include <algorithm>

#include "kit/log.h"
#include "platform/text.h"

namespace sipua {

namespace {

constexpr size_t info_reply_limit = 1024;
constexpr size_t reply_limit = 256;
constexpr size_t channel_id_size = 4;

// Half a message may be left in a connection whose exchange failed, and would be taken for the
// answer to the next request.
bool send_request(unique_fd& connection, const byte_writer& request) {
    if (connection && mgcli_send_packet(connection.get(), request.data()))
        return true;
    connection.reset();
    return false;
}

// What follows the type byte of a good reply to a request of that type.
std::optional<bytes> await_reply(unique_fd& connection, uint8_t type) {
    const auto reply =
        mgcli_recv_packet(connection.get(), type == MGP_GET_INFO ? info_reply_limit : reply_limit);
    if (!reply) {
        connection.reset();
        return std::nullopt;
    }
    byte_reader in(*reply);
    const uint8_t reply_type = in.u8();
    if (reply_type == type + 1)
        return to_bytes(in.rest());
    if (type == MGP_OPEN_CHANNEL)
        LOG("%d", reply_type);
    LOG("%s\n", blank_controls(in.text(in.remaining())).c_str());
    return std::nullopt;
}

std::optional<bytes> exchange(unique_fd& connection, const byte_writer& request) {
    return send_request(connection, request) ? await_reply(connection, request.data().front())
                                             : std::nullopt;
}

// Ends the request with a channel record, and returns the one that the reply has at that offset.
std::optional<channel_info> exchange_channel_info(mg_session& session, byte_writer& request,
                                                  const channel_info& info, size_t offset) {
    if (!encode_channel_info(info, request)) {
        LOG_FAILED();
        return std::nullopt;
    }
    const auto reply = exchange(session.connection, request);
    if (!reply)
        return std::nullopt;
    byte_reader in(*reply);
    in.skip(offset);
    return decode_channel_info(in.rest());
}

mg_session* mgcli_get_session(mgcli& client, int session) {
    if (session >= 0 && static_cast<size_t>(session) < client.sessions.size()) {
        if (auto& slot = client.sessions[session])
            return &*slot;
    }
    LOG_FAILED();
    return nullptr;
}

channel_info* find_channel(mg_session* session, uint32_t channel_id) {
    if (!session)
        return nullptr;
    const auto found = std::ranges::find(session->channels, channel_id, &channel_info::channel_id);
    return found == session->channels.end() ? nullptr : &*found;
}

void log_gateway_info(const media_gateway_info& info) {
    LOG("type: %s", info.name.c_str());
    LOG("ndev: %zu", info.devices.size());
    for (const device_info& device : info.devices) {
        LOG("#1: %s", device.name.c_str());
        for (size_t i = 0; i < device.codecs.size(); ++i)
            LOG("%zu.%s", i, device.codecs[i].name.c_str());
    }
}

bool mgcli_init(mgcli& client, std::string_view address) {
    client.address = address;
    LOG("mg_addr: %s", client.address.c_str());
    client.control = mg_connect(address);
    if (!client.control) {
        LOG_FAILED();
        return false;
    }
    LOG("mg_addr: %s  socket=%d ", client.address.c_str(), client.control.get());
    const auto reply = exchange(client.control, byte_writer().u8(MGP_GET_INFO));
    auto info = reply ? decode_media_gateway_info(*reply) : std::nullopt;
    if (!info)
        return false;
    client.info = std::move(*info);
    log_gateway_info(client.info);
    return true;
}

} // namespace

std::unique_ptr<mgcli> create_mgcli(std::string_view address) {
    auto client = std::make_unique<mgcli>();
    if (mgcli_init(*client, address))
        return client;
    LOG_FAILED();
    return nullptr;
}

const media_gateway_info& mgcli_getinfo(const mgcli& client) {
    return client.info;
}

std::optional<int> mgcli_create_session(mgcli& client) {
    const auto slot = std::ranges::find_if(client.sessions, [](const auto& s) { return !s; });
    if (slot == client.sessions.end()) {
        LOG_FAILED();
        return std::nullopt;
    }
    unique_fd connection = mg_connect(client.address);
    if (!connection)
        return std::nullopt;
    *slot = mg_session{.connection = std::move(connection)};
    const int session = static_cast<int>(slot - client.sessions.begin());
    LOG("ses_id=%d", session);
    return session;
}

bool mgcli_close_session(mgcli& client, int session) {
    LOG("ses_id=%d", session);
    const mg_session* found = mgcli_get_session(client, session);
    if (!found)
        return false;
    for (size_t i = 0; i < found->channels.size(); ++i)
        LOG("mgcli close session");
    client.sessions[session].reset();
    return true;
}

const mg_channel_list* mgcli_get_session_info(mgcli& client, int session) {
    const mg_session* found = mgcli_get_session(client, session);
    return found ? &found->channels : nullptr;
}

const channel_info* mgcli_get_channel_info(mgcli& client, int session, uint32_t channel_id) {
    return find_channel(mgcli_get_session(client, session), channel_id);
}

std::optional<uint32_t> mgcli_open_channel(mgcli& client, int session,
                                           const channel_info& request) {
    mg_session* found = mgcli_get_session(client, session);
    if (!found)
        return std::nullopt;
    if (found->channels.size() >= mg_max_channels) {
        LOG_FAILED();
        return std::nullopt;
    }
    LOG("channel_id: %u", request.channel_id);
    const auto opened =
        exchange_channel_info(*found, byte_writer().u8(MGP_OPEN_CHANNEL), request, 0);
    if (!opened)
        return std::nullopt;
    found->channels.push_back(*opened);
    LOG("channels in session(%d): %zu", session, found->channels.size());
    return opened->channel_id;
}

bool mgcli_close_channel(mgcli& client, int session, uint32_t channel_id) {
    mg_session* found = mgcli_get_session(client, session);
    const channel_info* channel = find_channel(found, channel_id);
    if (!channel ||
        !exchange(found->connection, byte_writer().u8(MGP_CLOSE_CHANNEL).le32(channel_id)))
        return false;
    LOG("channel_id: %u", channel_id);
    found->channels.erase(found->channels.begin() + (channel - found->channels.data()));
    return true;
}

bool mgcli_set_channel_info(mgcli& client, int session, uint32_t channel_id,
                            const channel_info& request) {
    mg_session* found = mgcli_get_session(client, session);
    channel_info* channel = find_channel(found, channel_id);
    if (!channel)
        return false;
    auto now_set = exchange_channel_info(
        *found, byte_writer().u8(MGP_SET_CHANNEL_INFO).le32(channel_id), request, channel_id_size);
    if (now_set)
        *channel = *now_set;
    return now_set.has_value();
}

bool mgcli_set_channel_enable(mgcli& client, int session, uint32_t channel_id,
                              channel_enable enable) {
    mg_session* found = mgcli_get_session(client, session);
    byte_writer request;
    request.u8(MGP_SET_CHANNEL_ENABLE).le32(channel_id).u8(static_cast<uint8_t>(enable));
    return found && exchange(found->connection, request);
}

bool mgcli_send_event(mgcli& client, const mg_event& event) {
    mg_session* found = mgcli_get_session(client, event.session);
    if (!found)
        return false;
    byte_writer request;
    request.u8(MGP_SEND_EVENT).u8(event.type).le32(event.channel_id);
    request.le16(event.payload.size()).put(event.payload);
    if (!send_request(found->connection, request)) {
        LOG("sock=%d", client.control.get());
        return false;
    }
    return await_reply(found->connection, MGP_SEND_EVENT).has_value();
}

bool mgcli_set_session_attr(mgcli& client, int session, std::string_view name,
                            std::string_view value) {
    LOG("name=%s value=%s", std::string(name).c_str(), std::string(value).c_str());
    mg_session* found = mgcli_get_session(client, session);
    if (!found)
        return false;
    if (name.size() > UINT8_MAX || value.size() > UINT8_MAX) {
        LOG_FAILED(); // too long for its length byte
        return false;
    }
    LOG("session: %d channels: %zu", session, found->channels.size());
    byte_writer request;
    request.u8(MGP_SET_SESSION_ATTR).u8(name.size()).put(name).u8(value.size()).put(value);
    return exchange(found->connection, request).has_value();
}

} // namespace sipua
