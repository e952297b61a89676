#include "net/relay_bootstrap.h"

#include "kit/log.h"
#include "net/host_lookup.h"
#include "platform/text.h"

namespace sipua {
namespace {

constexpr int attempts_per_server = 5;

relay_bootstrap_result try_server(const relay_config& config, endpoint server) {
    LOG("trying relay server: %s", endpoint_text(server).c_str());
    for (int attempt = 0; attempt < attempts_per_server; ++attempt) {
        std::optional<relay> r = relay_socket(relay_type::datagram);
        if (!r) {
            LOG("cannot create relay socket");
            return {std::nullopt, relay_failure::cannot_create_socket};
        }
        relay_setopt(*r, {server, config.user, config.password, config.encrypt, config.timeout});
        if (relay_bind(*r, endpoint{}))
            return {std::move(r), relay_failure::none};
        if (relay_get_last_error(*r) == ETIMEDOUT)
            break;
    }
    return {std::nullopt, relay_failure::cannot_bind};
}

} // namespace

relay_entry get_next_relay_server_addr(std::string_view& cursor, endpoint& address) {
    if (cursor.empty())
        return relay_entry::exhausted;
    const host_port entry = split_host_port(before(cursor, ','), address.port);
    cursor = after(cursor, ',');
    const auto ip = system_host_lookup(entry.host);
    if (!ip) {
        LOG("cannot relove relay server name");
        return relay_entry::unresolved;
    }
    address = {*ip, entry.port};
    return relay_entry::resolved;
}

relay_bootstrap_result relay_bootstrap(const relay_config& config) {
    LOG(RED("use relay server"));
    for (std::string_view cursor = config.servers;;) {
        endpoint server{0, config.port};
        const relay_entry entry = get_next_relay_server_addr(cursor, server);
        if (entry == relay_entry::exhausted)
            break;
        if (entry == relay_entry::unresolved)
            continue;
        relay_bootstrap_result result = try_server(config, server);
        if (result.failure != relay_failure::cannot_bind)
            return result;
    }
    LOG("cannot bind relay socket!");
    return {std::nullopt, relay_failure::cannot_bind};
}

} // namespace sipua
