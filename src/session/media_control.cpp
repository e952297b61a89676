#include "session/media_control.h"

#include "kit/log.h"
#include "session/media_format.h"
#include "session/offer_answer.h"

namespace sipua {
namespace {

constexpr uint32_t the_channel = 1;
constexpr seconds sdp_lookup_limit = 5s;

mgcli* client_of(const call& c) {
    return line_of(c).mgcli.get();
}

void set_attr(const call& c, std::string_view name, std::string_view value) {
    mg_set_session_attr(client_of(c), c.session_id, name, value);
}

void fast_crypt_set_session_attr(const call& c) {
    if (!gi_fast_crypt || !c.remote_sdp || c.remote_sdp->streams.empty())
        return;
    const std::string& key_type = c.remote_sdp->streams.front().key_type;
    if (!key_type.empty())
        set_attr(c, "crypt", key_type == fast_cipher_key_type ? fast_cipher_key_type : "");
}

void vos_crypt_set_session_attr(const call& c) {
    if (!gi_vos_crypt)
        return;
    set_attr(c, "callReferenceValue", std::to_string(c.vos_key));
    set_attr(c, "crypt", "VOS2000");
}

void n2c_crypt_set_session_attr(const call& c) {
    if (gi_n2c_crypt)
        set_attr(c, "crypt", "N2C");
}

void set_cipher_attributes(const call& c) {
    fast_crypt_set_session_attr(c);
    vos_crypt_set_session_attr(c);
    n2c_crypt_set_session_attr(c);
}

bool create_session(call& c) {
    call_drop_media(c);
    c.session_id = mg_create_session(client_of(c)).value_or(no_media_session);
    c.channel_id = the_channel;
    return c.session_id != no_media_session;
}

bool open_channel(const call& c, endpoint towards) {
    const channel_info request{.channel_id = c.channel_id, .remote_rtcp = towards};
    return mg_open_channel(client_of(c), c.session_id, request).has_value();
}

bool set_enable(const call& c, channel_enable enable) {
    return mg_set_channel_enable(client_of(c), c.session_id, c.channel_id, enable);
}

bool send_request(const call& c, channel_info request) {
    request.channel_id = c.channel_id;
    return mg_set_channel_info(client_of(c), c.session_id, c.channel_id, request);
}

endpoint rtcp_beside(endpoint rtp) {
    return {rtp.ip, static_cast<uint16_t>(rtp.port + 1)};
}

bool fill_remote_addresses(channel_info& request, const call& c, std::string_view kind) {
    const auto remote = c.remote_sdp ? stream_address(*c.remote_sdp, kind) : std::nullopt;
    const auto ip = remote ? sdp_c_addr_resolver(phone_of(c), remote->host, c.alias) : std::nullopt;
    if (!remote || !ip) {
        LOG("no usable address in the remote sdp!");
        return false;
    }
    request.remote_rtp = endpoint{*ip, remote->port};
    request.remote_rtcp = rtcp_beside({*ip, remote->port});
    return true;
}

bool fill_local_addresses(channel_info& request, const call& c, std::string_view kind) {
    const auto local = c.local_sdp ? stream_address(*c.local_sdp, kind) : std::nullopt;
    const auto ip = local ? parse_ipv4(local->host) : std::nullopt;
    if (!local || !ip)
        return false;
    request.local_rtp = endpoint{*ip, local->port};
    request.local_rtcp = rtcp_beside({*ip, local->port});
    return true;
}

bool fill_audio_codec(channel_info& request, const std::optional<sdp>& deciding) {
    if (!deciding)
        return false;
    request.codec = get_audio_fmt_from_sdp(*deciding);
    if (!request.codec)
        LOG("No match codec with MG");
    return request.codec.has_value();
}

bool send_t38_request(call& c, channel_info request, const std::optional<sdp>& deciding,
                      bool flag) {
    if (!deciding || !fill_remote_addresses(request, c, "image"))
        return false;
    media_fmt format = get_t38_fmt_from_sdp(*deciding);
    format.name = "t38fax";
    format.bitrate = flag;
    format.clock_rate = 1;
    LOG("%s", format.name.c_str());
    request.codec = format;
    c.t38 = false;
    return send_request(c, request);
}

void phone_set_rfc2833_channel_info(const call& c) {
    const auto type = c.remote_sdp ? get_sdp_payload_type(*c.remote_sdp, "audio") : std::nullopt;
    if (!type)
        return;
    const media_fmt format{.name = "rfc2833", .payload_type = static_cast<uint8_t>(*type)};
    LOG("name:%s payload type:%d", format.name.c_str(), *type);
    send_request(c, {.mode = channel_mode_update, .codec = format});
}

} // namespace

bool call_open_media(call& c, endpoint towards) {
    LOG("open media");
    if (create_session(c) && open_channel(c, towards))
        return true;
    LOG("open channel error!");
    return false;
}

bool phone_open_media(call& c) {
    if (!create_session(c))
        return false;
    set_cipher_attributes(c);
    return open_channel(c, phone_of(c).server_address);
}

const channel_info* call_get_channel_info(const call& c) {
    return mg_get_channel_info(client_of(c), c.session_id, c.channel_id);
}

bool phone_init_media(call& c, sdp_role role, after_setup then) {
    LOG("phone init media");
    set_cipher_attributes(c);
    std::optional<sdp> agreed = c.local_sdp;
    if (role == sdp_role::offerer)
        agreed = c.remote_sdp ? line_create_local_sdp(c, *c.remote_sdp) : std::nullopt;
    channel_info request;
    if (!fill_audio_codec(request, agreed) || !fill_remote_addresses(request, c, "audio") ||
        !send_request(c, request))
        return false;
    if (then == after_setup::enable && !set_enable(c, channel_enable::on))
        return false;
    phone_set_rfc2833_channel_info(c);
    return true;
}

bool phone_set_channel_info(call& c) {
    set_cipher_attributes(c);
    channel_info request;
    if (!fill_audio_codec(request, c.remote_sdp) || !fill_remote_addresses(request, c, "audio") ||
        !fill_local_addresses(request, c, "audio") || !send_request(c, request))
        return false;
    phone_set_rfc2833_channel_info(c);
    return true;
}

bool phone_init_t38_media(call& c, sdp_role role, bool flag, after_setup then) {
    LOG("phone init t38 media");
    set_cipher_attributes(c);
    return send_t38_request(c, {}, role == sdp_role::answerer ? c.local_sdp : c.remote_sdp, flag) &&
           (then != after_setup::enable || set_enable(c, channel_enable::on));
}

bool phone_set_t38_channel_info(call& c, bool flag) {
    set_cipher_attributes(c);
    channel_info request;
    return fill_local_addresses(request, c, "image") &&
           send_t38_request(c, request, c.remote_sdp, flag);
}

bool phone_init_answered_media(call& c, after_setup then) {
    return c.t38 ? phone_init_t38_media(c, sdp_role::answerer, false, then)
                 : phone_init_media(c, sdp_role::answerer, then);
}

t38_switch phone_reopen_as_t38(call& c, bool flag) {
    phone_close_channel(c);
    const bool opened = phone_open_media(c);
    if (opened && phone_set_t38_channel_info(c, flag))
        return t38_switch::done;
    LOG_FAILED();
    phone_close_channel(c);
    call_close_media(c);
    return opened ? t38_switch::refused : t38_switch::cannot_open;
}

bool phone_enable_media(call& c) {
    set_cipher_attributes(c);
    return set_enable(c, channel_enable::on);
}

bool phone_disable_media(call& c) {
    return set_enable(c, channel_enable::off);
}

bool phone_enable_media_conf(call& c) {
    return set_enable(c, channel_enable::off) && set_enable(c, channel_enable::conference);
}

bool phone_close_channel(call& c) {
    return mg_close_channel(client_of(c), c.session_id, c.channel_id);
}

bool phone_send_key_event(call& c, char key) {
    LOG("send '%c' to mg,payload type=%d", key, c.dtmf_pt);
    const bytes payload{static_cast<uint8_t>(c.dtmf_pt), static_cast<uint8_t>(key)};
    return mg_send_event(client_of(c), {MGP_EVENT_DTMF, c.session_id, c.channel_id, payload});
}

std::optional<uint32_t> sdp_c_addr_resolver(phone& ph, const std::string& host,
                                            const alias* account) {
    resolver& dns = app_of(ph).resolver;
    if (const auto ip = resolver_resolve(dns, host, sdp_lookup_limit))
        return ip;
    LOG("get server domain %s error!", host.c_str());
    return account ? resolver_known_address(dns, before(account->proxy, ':')) : std::nullopt;
}

} // namespace sipua
