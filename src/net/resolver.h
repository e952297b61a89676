// Host names to IPv4 addresses, without stopping the main loop: a cache, and A queries over UDP.
// An answer counts only when it comes from a nameserver of ours and carries a query's random id.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/ksock.h"

namespace sipua {

struct lookup_item {
    std::string host;
    uint32_t ip;
    std::optional<time_point> expiry; // none for a name from the hosts file
};

// Gets the address, or nothing when the lookup has failed.
using lookup_callback = std::function<void(std::optional<uint32_t>)>;

struct wait_item {
    std::string host;
    time_point deadline;
    lookup_callback done;
    std::optional<uint16_t> query_id; // set once the query has been queued
};

int lookup_item_cmp(const lookup_item& item, const lookup_item& key);

struct resolver {
    explicit resolver(ksock_registry& registry) : sockets(registry) {}

    ksock_registry& sockets;
    int sock = -1;
    unique_fd opened; // the socket until it joins the registry
    std::vector<endpoint> nameservers;
    klist<lookup_item> cache{klist_kind::ascending, lookup_item_cmp};
    klist<wait_item> pending;
};

// Reads both files, and opens the resolver's socket.
bool resolver_start(resolver& dns, const std::string& resolv_conf, const std::string& hosts);

// Hands the socket to the registry, once the rest of the agent has registered its own: only then
// do queries leave and answers come in.
void resolver_register(resolver& dns);

// From the cache alone; case matters.
std::optional<uint32_t> resolver_lookup(const resolver& dns, std::string_view host);

// Starts a lookup; `done` is called from the main loop within about a minute.
bool resolver_go(resolver& dns, std::string_view host, lookup_callback done);

// Asks and waits, for at most `limit` in all. The whole agent stands still meanwhile.
std::optional<uint32_t> resolver_instant_go(resolver& dns, const std::string& host, seconds limit);

// A dotted address as it is, or a name from the cache; nothing is sent.
std::optional<uint32_t> resolver_known_address(const resolver& dns, std::string_view host);

// The same, and failing that the blocking lookup.
std::optional<uint32_t> resolver_resolve(resolver& dns, const std::string& host, seconds limit);

// The resolver's step of the main loop.
void resolver_run(resolver& dns);

// Queues the datagram once the host's address is known; drops it when the lookup fails.
bool ksock_dns_sendto(resolver& dns, int fd, byte_view data, const host_port& to);

struct dns_answer {
    uint16_t id;
    std::vector<std::string> names; // the canonical name and its aliases
    uint32_t ip;
};

std::optional<bytes> encode_dns_query(const std::string& host, uint16_t id);
std::optional<dns_answer> decode_dns_answer(byte_view datagram);

} // namespace sipua
