#include "net/resolver.h"

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/text.h"
#include "support/fake_clock.h"
#include "support/temp_root.h"

namespace sipua {
namespace {

using namespace std::string_view_literals;

struct resolver_test : testing::Test {
    void start(std::string_view resolv_conf, std::string_view hosts = "") {
        root.write("/etc/resolv.conf", resolv_conf);
        root.write("/etc/hosts", hosts);
        ASSERT_TRUE(resolver_start(dns, ata_path("/etc/resolv.conf"), ata_path("/etc/hosts")));
        // The socket waits outside the registry until the agent has registered its own.
        EXPECT_FALSE(ksock_find(sockets, dns.sock));
        resolver_register(dns);
    }

    temp_root root;
    fake_clock clock;
    ksock_registry sockets;
    resolver dns{sockets};
};

TEST_F(resolver_test, the_first_ten_dotted_nameservers_count) {
    std::string text = "search example\nnameserver by.name\nnameserver 10.9.9.9" +
                       std::string(80, ' ') + "\nNAMESERVER\t10.0.0.1\n";
    for (int host = 2; host <= 12; ++host)
        text += strfmt("nameserver 10.0.0.%d\n", host);
    start(text);
    ASSERT_EQ(dns.nameservers.size(), 10U);
    EXPECT_EQ(endpoint_text(dns.nameservers.front()), "10.0.0.1:53");
    EXPECT_EQ(endpoint_text(dns.nameservers.back()), "10.0.0.10:53");
}

TEST_F(resolver_test, the_first_name_of_a_hosts_line_is_known_for_ever) {
    start("", "#10.0.0.1 off\n::1 six\n10.0.0.2 one two\n10.0.0.3 one\n10.0.0.4 last");
    clock.advance(std::chrono::days(1));
    resolver_run(dns);
    EXPECT_EQ(resolver_lookup(dns, "one"), parse_ipv4("10.0.0.2"));
    EXPECT_EQ(resolver_lookup(dns, "last"), parse_ipv4("10.0.0.4"));
    for (const char* name : {"off", "six", "two", "ONE"})
        EXPECT_FALSE(resolver_lookup(dns, name)) << name;
}

TEST_F(resolver_test, a_lookup_asks_every_nameserver_once_and_fails_after_a_minute) {
    start("nameserver 10.0.0.1\nnameserver 10.0.0.2\n");
    int failures = 0;
    resolver_go(dns, "sip.test", [&](std::optional<uint32_t> ip) { failures += !ip; });
    for (const auto& [step, wanted] : {std::pair{0s, 0}, {60s, 0}, {1s, 1}, {1s, 1}}) {
        clock.advance(step);
        resolver_run(dns);
        EXPECT_EQ(failures, wanted);
    }
    EXPECT_EQ(ksock_find(sockets, dns.sock)->send_queue.size(), 2U);
}

TEST_F(resolver_test, a_flood_of_lookups_pushes_out_the_oldest) {
    start("");
    size_t failures = 0;
    for (int count = 0; count < 1000; ++count)
        resolver_go(dns, std::to_string(count), [&](auto) { ++failures; });
    EXPECT_GT(failures, 0U);
    EXPECT_EQ(klist_first(dns.pending)->host, std::to_string(failures));
}

TEST(dns_answer, an_alias_is_among_its_names) {
    const auto answer = decode_dns_answer(as_bytes("\x12\x34\x81\x80\0\1\0\2\0\0\0\0\3sip\0\0\1\0\1"
                                                   "\xC0\x0C\0\5\0\1\0\0\0\x3C\0\6\4real\0"
                                                   "\xC0\x21\0\1\0\1\0\0\0\x3C\0\4\x0A\0\0\7"sv));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->id, 0x1234);
    EXPECT_EQ(answer->names, (std::vector<std::string>{"real", "sip"}));
    EXPECT_EQ(ipv4_text(answer->ip), "10.0.0.7");
}

} // namespace
} // namespace sipua
