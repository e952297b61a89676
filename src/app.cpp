#include "app.h"

#include <cstdlib>

#include "control/link_socket.h"
#include "control/tables.h"
#include "kit/log.h"
#include "model/link.h"
#include "model/search.h"
#include "net/relay_bootstrap.h"
#include "phone_config.h"
#include "platform/paths.h"
#include "signalling/callback.h"
#include "signalling/keepalive.h"
#include "signalling/transactions.h"
#include "signalling/transport.h"

namespace sipua {
namespace {

constexpr seconds server_lookup_limit = 10s;
constexpr milliseconds address_retry_interval = 2s;

bool fail(const char* message) {
    LOG("%s", message);
    return false;
}

bool start_relay(phone& ph, const app_config& config) {
    if (config.relay_servers.empty())
        return true;
    auto [bound, failure] =
        relay_bootstrap({config.relay_servers, static_cast<uint16_t>(config.relay_port),
                         config.relay_user, config.relay_password, config.relay_encrypt});
    if (failure == relay_failure::cannot_bind)
        std::exit(-1);
    ph.relay = std::move(bound);
    return ph.relay.has_value();
}

// The first host that our requests go to; empty when none is configured.
std::string first_server(const phone& ph) {
    if (!ph.outbound_proxy.empty())
        return ph.outbound_proxy;
    if (!phone_has_server(ph))
        return "";
    return ph.registrar.empty() ? phone_accounts(ph).front()->registrar : ph.registrar;
}

// Connecting a UDP socket sends nothing, but has the system choose our address towards the server.
std::optional<uint32_t> local_address_towards(endpoint server) {
    const unique_fd probe = open_socket(AF_INET, SOCK_DGRAM);
    if (!probe) {
        LOG("socket create error:%m");
        return std::nullopt;
    }
    transport_set_priority(probe.get()); // the probe stands in for the SIP socket
    if (!connect_socket(probe.get(), server))
        LOG("connect error:%m");
    else if (const auto local = local_endpoint(probe.get()))
        return local->ip;
    else
        LOG("get sock error:%m");
    return std::nullopt;
}

bool phone_set_addr(phone& ph, const std::string& server) {
    LOG("server: %s", server.c_str());
    const auto [host, port] = split_host_port(server, default_sip_port);
    const auto server_ip = resolver_resolve(app_of(ph).resolver, host, server_lookup_limit);
    if (!server_ip) {
        LOG("get server domain %s error!", host.c_str());
        return false;
    }
    ph.server_address = {*server_ip, port};
    const auto local_ip = local_address_towards(ph.server_address);
    if (!local_ip)
        return false;
    ph.local_address = {*local_ip, ph.sip_port};
    if (ph.client_address.empty())
        ph.client_address = endpoint_text(ph.local_address);
    return true;
}

bool wait_for_local_address(phone& ph) {
    const std::string server = first_server(ph);
    if (server.empty()) {
        LOG("no proxy or server set");
        return fail("set addr error!");
    }
    while (!phone_set_addr(ph, server)) {
        LOG("set addr error!");
        log_flush();
        pause_for(address_retry_interval);
    }
    return true;
}

void log_main_settings(const phone& ph, const app_config& config) {
    const number_config& number = config.numbers.front();
    LOG("Server =%s", ph.registrar.c_str());
    LOG("Domain =%s", ph.home_domain.c_str());
    LOG("Proxy Server = %s", ph.proxy.c_str());
    LOG("Stun Server =%s", ph.stun_server.c_str());
    LOG("Dial Digits =%s", number.number.c_str());
    LOG("UI =%s", config.ui_format.c_str());
    LOG("MG =%s", config.mg_format.c_str());
    LOG("Client =%s", ph.client_address.c_str());
    LOG("User Name = %s", number.login.c_str());
    LOG("Display = %s", number.display_name.c_str());
}

// Without its SIP socket the agent runs on, but greets no line.
void phone_create_socket(phone& ph) {
    if (!transport_open(ph))
        return;
    for (const group& grp : ph.groups)
        group_connect_ui(grp);
}

// Without a server nothing will ever register, yet the line is ready for calls.
void p2p_send_dumy_login_state(const phone& ph) {
    if (gi_p2p == p2p_mode::serverless && !ph.groups.empty())
        line_ui_cmd(*phone_lines(ph).front(), "SVRD2");
}

milliseconds time_to_sleep(const app& root) {
    const milliseconds for_stack = stack_timeout(*root.phone.stack);
    const auto for_timers = ktimer_get_timeout(root.timers);
    LOG("ktimer timeout = %d", poll_timeout(for_timers.value_or(-1ms)));
    return std::min(for_stack, for_timers.value_or(for_stack));
}

} // namespace

bool app_init(app& root, const app_config& config) {
    phone& ph = root.phone;
    select_state_tables(gi_omode);
    if (!phone_init(ph) || !transport_init_ciphers(ph))
        return fail("phone init error!");
    if (!resolver_start(root.resolver, ata_path("/etc/resolv.conf"), ata_path("/etc/hosts")))
        return fail("resolver start error!");
    if (!start_relay(ph, config))
        return false;
    if (gi_syscfg_type == settings_source::command_line ? !phone_set_config(ph, config)
                                                        : !phone_set_config_from_syscfg(ph))
        return fail("app init error!");
    if (!wait_for_local_address(ph))
        return false;
    log_main_settings(ph, config);
    phone_create_socket(ph);
    phone_set_timer(ph);
    p2p_send_dumy_login_state(ph);
    resolver_register(root.resolver);
    transport_compile_spam_pattern(ph);
    return true;
}

void app_run_once(app& root, milliseconds limit) {
    phone& ph = root.phone;
    osip_transaction_loop(*ph.stack);
    const milliseconds wait = std::min(time_to_sleep(root), limit);
    resolver_run(root.resolver);
    phone_trans_remove(ph);
    ksock_run(root.sockets, wait);
    stack_run_timers(*ph.stack);
    ktimer_run(root.timers);
}

void app_run(app& root) {
    for (;;)
        app_run_once(root);
}

} // namespace sipua
