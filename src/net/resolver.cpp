#include "net/resolver.h"

#include <ares.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <poll.h>

#include <cstdlib>

#include "kit/log.h"
#include "platform/files.h"
#include "platform/random.h"
#include "platform/text.h"

namespace sipua {
namespace {

constexpr uint16_t dns_port = 53;
constexpr size_t max_nameservers = 10;
constexpr size_t longest_config_line = 99; // with its line end
constexpr seconds cache_lifetime = 3600s;
constexpr seconds lookup_limit = 60s;

// Peers choose the names in Via headers, so what they can make us remember is bounded.
constexpr size_t max_pending_lookups = 256;
constexpr size_t max_cached_names = 1024;

std::string_view take_line(std::string_view& text) {
    const std::string_view row = text.substr(0, before(text, '\n').size() + 1);
    text.remove_prefix(row.size());
    return row;
}

std::string take_word(std::string_view& text) {
    text = trim_left(text);
    const std::string_view word = text.substr(0, text.find_first_of(" \t\r\n"));
    text.remove_prefix(word.size());
    return std::string(word);
}

void read_nameservers(resolver& dns, std::string_view text) {
    while (!text.empty() && dns.nameservers.size() < max_nameservers) {
        std::string_view row = take_line(text);
        LOG("line = %s", std::string(row).c_str());
        if (row.size() > longest_config_line) {
            LOG("the config line is too long!");
            continue;
        }
        const std::string keyword = take_word(row);
        const std::string value = take_word(row);
        LOG("%s:%s", keyword.c_str(), value.c_str());
        if (const auto ip = parse_ipv4(value); ip && iequals(keyword, "nameserver"))
            dns.nameservers.push_back({*ip, dns_port});
    }
}

void read_hosts(resolver& dns, std::string_view text) {
    while (!text.empty()) {
        std::string_view row = take_line(text);
        LOG("line=%s", std::string(row).c_str());
        if (row.starts_with('#'))
            continue;
        if (row.size() > longest_config_line) {
            LOG("hosts file line too long!");
            continue;
        }
        const auto ip = parse_ipv4(take_word(row));
        const std::string name = take_word(row);
        if (ip && !name.empty())
            klist_insert(dns.cache, std::make_unique<lookup_item>(lookup_item{name, *ip, {}}));
    }
}

int lookup_item_host_cmp(const lookup_item& item, std::string_view host) {
    return match_if(item.host == host);
}

int lookup_item_timeout_cmp(const lookup_item& item, time_point now) {
    return match_if(item.expiry && *item.expiry < now);
}

int wait_item_timeout_cmp(const wait_item& item, time_point now) {
    return match_if(item.deadline < now);
}

bool names_host(const dns_answer& answer, const std::string& host) {
    return std::ranges::find(answer.names, host) != answer.names.end();
}

int wait_item_search_cmp(const wait_item& item, const dns_answer& answer) {
    return match_if(names_host(answer, item.host));
}

int wait_item_query_cmp(const wait_item& item, const dns_answer& answer) {
    return match_if(item.query_id == answer.id && names_host(answer, item.host));
}

void learn(resolver& dns, const std::string& host, uint32_t ip) {
    const lookup_item learned{host, ip, monotonic_now() + cache_lifetime};
    if (lookup_item* known = klist_search(dns.cache, learned)) {
        if (known->expiry)
            *known = learned;
        return;
    }
    if (dns.cache.size() >= max_cached_names)
        klist_delete_ex(dns.cache, time_point::max(), lookup_item_timeout_cmp);
    klist_insert(dns.cache, std::make_unique<lookup_item>(learned));
}

std::optional<dns_answer> trusted_answer(const resolver& dns, const received_datagram& datagram) {
    if (std::ranges::find(dns.nameservers, datagram.from) == dns.nameservers.end())
        return std::nullopt;
    return decode_dns_answer(datagram.data);
}

uint16_t new_query_id() {
    return static_cast<uint16_t>(random_u32());
}

void wait_item_do(resolver& dns, wait_item& item) {
    if (item.query_id)
        return;
    item.query_id = new_query_id();
    if (const auto query = encode_dns_query(item.host, *item.query_id)) {
        for (const endpoint server : dns.nameservers)
            ksock_sendto(dns.sockets, dns.sock, *query, server);
    }
}

void resolv_send(ksock& sock) {
    const auto query = klist_pop(sock.send_queue);
    if (query && !send_datagram(sock.fd.get(), query->data, query->to))
        LOG("send error:%m");
}

void resolv_recv(resolver& dns, const ksock& sock) {
    const auto datagram = receive_datagram(sock.fd.get(), gs_buffer);
    if (!datagram) {
        LOG("recv error:%m");
        return;
    }
    if (datagram->data.empty()) {
        LOG("recv 0 byte!");
        return;
    }
    const auto answer = trusted_answer(dns, *datagram);
    if (!answer || !klist_search_ex(dns.pending, *answer, wait_item_query_cmp))
        return;
    while (const auto item = klist_remove_get(dns.pending, *answer, wait_item_search_cmp)) {
        item->done(answer->ip);
        learn(dns, item->host, answer->ip);
    }
}

std::optional<uint32_t> await_answer(const resolver& dns, int fd, const std::string& host,
                                     uint16_t id, time_point deadline) {
    // Not gs_buffer: this may run inside a read callback that still uses it.
    std::array<uint8_t, 4096> buffer{};
    log_flush();
    while (monotonic_now() < deadline) {
        pollfd slot{fd, POLLIN, 0};
        const int ready = ::poll(&slot, 1, poll_timeout(time_until(deadline)));
        if (ready < 0 && errno != EINTR) {
            LOG("poll error:%m");
            return std::nullopt;
        }
        if (ready <= 0)
            continue;
        const auto datagram = receive_datagram(fd, buffer);
        if (!datagram && errno != EAGAIN) {
            LOG("recv error:%m");
            return std::nullopt;
        }
        const auto answer = datagram ? trusted_answer(dns, *datagram) : std::nullopt;
        if (answer && answer->id == id && names_host(*answer, host))
            return answer->ip;
    }
    LOG(" resolve timeout");
    return std::nullopt;
}

} // namespace

int lookup_item_cmp(const lookup_item& item, const lookup_item& key) {
    return order_of(item.host, key.host);
}

std::optional<bytes> encode_dns_query(const std::string& host, uint16_t id) {
    constexpr int recursion_desired = 1;
    unsigned char* encoded = nullptr;
    int size = 0;
    if (ares_mkquery(host.c_str(), ns_c_in, ns_t_a, id, recursion_desired, &encoded, &size) !=
        ARES_SUCCESS)
        return std::nullopt;
    bytes query(encoded, encoded + size);
    ares_free_string(encoded);
    return query;
}

std::optional<dns_answer> decode_dns_answer(byte_view datagram) {
    hostent* parsed = nullptr;
    if (ares_parse_a_reply(datagram.data(), static_cast<int>(datagram.size()), &parsed, nullptr,
                           nullptr) != ARES_SUCCESS)
        return std::nullopt;
    const std::unique_ptr<hostent, void (*)(hostent*)> entry(parsed, ares_free_hostent);
    if (!entry->h_name || !entry->h_addr_list || !entry->h_addr_list[0])
        return std::nullopt;
    dns_answer answer{byte_reader(datagram).be16(),
                      {entry->h_name},
                      byte_reader(as_bytes({entry->h_addr_list[0], 4})).be32()};
    for (char** name = entry->h_aliases; name && *name; ++name)
        answer.names.emplace_back(*name);
    return answer;
}

bool resolver_start(resolver& dns, const std::string& resolv_conf, const std::string& hosts) {
    const auto config = read_file(resolv_conf);
    if (!config) {
        LOG("open config file error:%m");
        return false;
    }
    read_nameservers(dns, *config);
    const auto names = read_file(hosts);
    if (!names) {
        LOG("open hosts file error:%m");
        return false;
    }
    read_hosts(dns, *names);

    dns.opened = open_socket(AF_INET, SOCK_DGRAM);
    if (!dns.opened) {
        LOG("create resolver socket error!");
        return false;
    }
    dns.sock = dns.opened.get();
    return true;
}

void resolver_register(resolver& dns) {
    if (dns.opened)
        ksock_register(
            dns.sockets, std::move(dns.opened),
            {.write = resolv_send, .read = [&dns](ksock& sock) { resolv_recv(dns, sock); }});
}

std::optional<uint32_t> resolver_lookup(const resolver& dns, std::string_view host) {
    const lookup_item* item = klist_search_ex(dns.cache, host, lookup_item_host_cmp);
    return item ? std::optional(item->ip) : std::nullopt;
}

bool resolver_go(resolver& dns, std::string_view host, lookup_callback done) {
    // The oldest gives way, so that lookups that will never be answered shut out no other.
    if (dns.pending.size() >= max_pending_lookups)
        klist_pop(dns.pending)->done(std::nullopt);
    wait_item item{std::string(host), monotonic_now() + lookup_limit, std::move(done), {}};
    return klist_push_back(dns.pending, std::make_unique<wait_item>(std::move(item))) != nullptr;
}

std::optional<uint32_t> resolver_instant_go(resolver& dns, const std::string& host, seconds limit) {
    const unique_fd fd = open_socket(AF_INET, SOCK_DGRAM);
    if (!fd) {
        LOG("socket create error:%m");
        std::exit(-1);
    }
    const uint16_t id = new_query_id();
    const auto query = encode_dns_query(host, id);
    if (!query)
        return std::nullopt;
    for (const endpoint server : dns.nameservers)
        send_datagram(fd.get(), *query, server);
    const auto ip = await_answer(dns, fd.get(), host, id, monotonic_now() + limit);
    if (ip)
        learn(dns, host, *ip);
    return ip;
}

std::optional<uint32_t> resolver_known_address(const resolver& dns, std::string_view host) {
    const auto ip = parse_ipv4(host);
    return ip ? ip : resolver_lookup(dns, host);
}

std::optional<uint32_t> resolver_resolve(resolver& dns, const std::string& host, seconds limit) {
    const auto ip = resolver_known_address(dns, host);
    return ip ? ip : resolver_instant_go(dns, host, limit);
}

void resolver_run(resolver& dns) {
    const time_point now = monotonic_now();
    klist_delete_ex(dns.cache, now, lookup_item_timeout_cmp);
    while (const auto item = klist_remove_get(dns.pending, now, wait_item_timeout_cmp))
        item->done(std::nullopt);
    for (wait_item& item : dns.pending)
        wait_item_do(dns, item);
}

bool ksock_dns_sendto(resolver& dns, int fd, byte_view data, const host_port& to) {
    if (!ksock_find(dns.sockets, fd)) {
        LOG("sock = %d not found!", fd);
        return false;
    }
    if (const auto ip = resolver_lookup(dns, to.host))
        return ksock_sendto(dns.sockets, fd, data, endpoint{*ip, to.port});
    auto send_buf_resolv = [&dns, fd, copy = to_bytes(data),
                            port = to.port](std::optional<uint32_t> ip) {
        if (ip)
            ksock_sendto(dns.sockets, fd, copy, endpoint{*ip, port});
    };
    return resolver_go(dns, to.host, std::move(send_buf_resolv));
}

} // namespace sipua
