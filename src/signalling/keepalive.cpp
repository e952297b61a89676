#include "signalling/keepalive.h"

#include <cstdlib>

#include "kit/log.h"
#include "model/search.h"
#include "session/media_link.h"
#include "signalling/registration.h"
#include "signalling/subscription.h"
#include "signalling/transport.h"

namespace sipua {
namespace {

constexpr milliseconds stun_search_interval = 3s;
constexpr milliseconds stun_refresh_interval = 30s;
constexpr milliseconds relay_keepalive_interval = 30s;
constexpr std::string_view nat_keepalive{"\r\n\0", 3};

// At start-up the media links come first; after the first STUN answer the subscriptions do.
enum class start_order { at_start_up, after_stun };

void start_groups(const phone& ph, start_order order) {
    for (const group& grp : ph.groups) {
        if (order == start_order::after_stun && ph.mwi)
            group_subscriber(grp);
        group_connect_mg(grp);
        group_register(grp);
        if (order == start_order::at_start_up && ph.mwi)
            group_subscriber(grp);
    }
}

int phone_check_keepalive(phone& ph) {
    if (gi_no_keepalive) {
        LOG("no keepalive!");
        return timer_again;
    }
    // Rounded, or our own last keepalive would always seem a moment too recent.
    if (std::chrono::round<seconds>(monotonic_now() - ph.last_traffic) < keepalive_exp) {
        LOG("no need to keepalive!");
        return timer_again;
    }
    LOG("UDP keepalive!");
    for (const alias* account : phone_accounts(ph)) {
        if (!account->registrar.empty())
            transport_sendto(ph, nat_keepalive,
                             split_host_port(account->registrar, default_sip_port));
    }
    phone_keepalive(ph);
    return timer_again;
}

int phone_stun(phone& ph) {
    LOG("stun msg sending!");
    transport_sendto(ph, as_text(stun_client_request(ph.stun)),
                     split_host_port(ph.stun_server, stun_default_port));
    return timer_again;
}

int phone_relay(relay& through) {
    if (!relay_keepalive(through))
        std::exit(-1);
    return timer_again;
}

} // namespace

void phone_set_timer(phone& ph) {
    ktimer& timers = timers_of(ph);
    ktimer_set(timers, keepalive_exp, phone_check_keepalive, ph);
    if (gi_is_stun)
        ktimer_set(timers, stun_search_interval, phone_stun, ph);
    else
        start_groups(ph, start_order::at_start_up);
    if (ph.relay)
        ktimer_set(timers, relay_keepalive_interval, phone_relay, *ph.relay);
}

void phone_keepalive(phone& ph) {
    ph.last_traffic = monotonic_now();
}

bool transport_stun_filter(phone& ph, byte_view datagram) {
    const auto mapped = stun_client_mapped_address(ph.stun, datagram);
    if (!mapped)
        return false;
    ph.sip_port = mapped->port;
    ph.client_address =
        mapped->port == default_sip_port ? ipv4_text(mapped->ip) : endpoint_text(*mapped);
    LOG("NAT IP:%s", endpoint_text(*mapped).c_str());
    if (!std::exchange(ph.g_stun_ok, true)) {
        ktimer_rearm(timers_of(ph), stun_refresh_interval, phone_stun, ph);
        start_groups(ph, start_order::after_stun);
    }
    return true;
}

} // namespace sipua
