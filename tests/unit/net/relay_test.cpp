#include "net/relay.h"

#include <gmock/gmock.h>
#include <sys/resource.h>

#include "net/relay_bootstrap.h"
#include "scripted_relay.h"
#include "support/fake_clock.h"
#include "wire_samples.h"

using namespace sipua;

namespace {

using script = std::vector<scripted_relay::step>;

const bytes keepalive = hex("db00 0001 00000000 0000");
const bytes keepalive_answer = hex("db01 0001 00000000 0000");
const endpoint peer{0xCB007107, 5060};
const bytes peer_header = hex("0000 0001 cb007107 13c4");

bytes port_bytes(uint16_t port) {
    return byte_writer().be16(port).take();
}

class relay_client : public testing::Test {
protected:
    // The reply names 0.0.0.0, which stands for the server's own address.
    bytes grant() const { return hex("0500 0001 00000000") + port_bytes(address_of(udp).port); }
    script by_password(size_t selection_size = 3) const {
        return {{selection_size, hex("0502")}, {14, hex("0100")}, {10, grant()}};
    }

    bool bind(script steps, scripted_relay::ending end = scripted_relay::stay) {
        server.emplace(std::move(steps), end);
        options.server = server->address();
        bool bound = false;
        do { // the port is picked at random, and another program may hold it
            client = relay_socket(type).value();
            relay_setopt(client, options);
            bound = relay_bind(client, {});
        } while (relay_get_last_error(client) == EADDRINUSE);
        server->finish();
        return bound;
    }

    void establish(script steps) {
        ASSERT_TRUE(bind(std::move(steps)));
        ASSERT_EQ(read_from(server->control, 10), keepalive);
        ASSERT_EQ(read_from(udp, 99), keepalive);
    }

    // What the client makes of a datagram.
    std::optional<received_datagram> deliver(const bytes& datagram, const unique_fd& from) {
        send_datagram(from.get(), datagram, relay_getsockname(client).value());
        EXPECT_TRUE(wait_readable(relay_get_sock(client)));
        return relay_recvfrom(client, buffer);
    }

    void say_on_control(const bytes& data) {
        send_datagram(server->control.get(), data);
        EXPECT_TRUE(wait_readable(client.control_socket.get()));
    }

    int keepalives_until_lost() {
        int calls = 1;
        while (relay_keepalive(client) && calls < 99)
            ++calls;
        return calls;
    }

    relay_type type = relay_type::datagram;
    relay_options options{{}, "alice", "secret"};
    unique_fd udp = loopback_socket(SOCK_DGRAM);
    unique_fd stranger = loopback_socket(SOCK_DGRAM);
    std::optional<scripted_relay> server;
    relay client;
    bytes buffer = bytes(100);
};

relay_config servers(const std::string& list, uint16_t port = 0) {
    return {list, port, "alice", "secret"};
}

} // namespace

TEST_F(relay_client, negotiates_with_user_and_password_and_relays_in_the_clear) {
    establish(by_password());
    const uint16_t port = address_of(client.data_socket).port;
    EXPECT_THAT(server->heard, testing::ElementsAre(hex("05 01 02"), ascii("\1\5alice\6secret"),
                                                    hex("0503 0001 00000000") + port_bytes(port)));
    EXPECT_EQ(relay_getsockname(client), (endpoint{loopback, port}));

    ASSERT_TRUE(relay_sendto(client, ascii("out"), peer));
    EXPECT_EQ(read_from(udp, 99), peer_header + ascii("out"));
    for (const std::string_view text : {"in", ""}) {
        const auto received = deliver(peer_header + ascii(text), udp);
        ASSERT_TRUE(received);
        EXPECT_EQ(as_text(received->data), text);
        EXPECT_EQ(received->from, peer);
    }
}

TEST_F(relay_client, the_private_method_proves_the_password_and_xors_the_payload) {
    EXPECT_EQ(socks_private_request("alice", "secret", 0x01020304),
              ascii("\1\5alice") + hex("01020304 b26dd223b7a83be622c12fbcb578360f"));

    options.private_method = true;
    establish({{4, hex("05db")}, {27, hex("0100")}, {10, grant()}});
    EXPECT_EQ(server->heard[0], hex("05 02 db 02"));
    const uint32_t nonce = byte_reader(part(server->heard[1], 7)).be32();
    EXPECT_EQ(server->heard[1], socks_private_request("alice", "secret", nonce));

    const bytes scrambled{uint8_t(nonce), uint8_t(~nonce)};
    ASSERT_TRUE(relay_sendto(client, hex("00ff"), peer));
    EXPECT_EQ(read_from(udp, 99), peer_header + scrambled);
    EXPECT_EQ(to_bytes(deliver(peer_header + scrambled, udp).value().data), hex("00ff"));
}

TEST_F(relay_client, the_local_port_comes_from_rand_and_the_nonce_from_the_time_of_day) {
    constexpr unsigned seed = 7;
    std::srand(seed);
    const auto drawn = static_cast<uint16_t>(std::rand());
    const uint16_t port = drawn <= 1023 ? drawn + 1024 : drawn;
    std::srand(seed);
    fake_clock clock;
    clock.wall = 1'700'000'000s + 123'457us;
    options.private_method = true;
    ASSERT_TRUE(bind({{4, hex("05db")}, {27, hex("0100")}, {10, grant()}}));
    EXPECT_EQ(server->heard[2], hex("0503 0001 00000000") + port_bytes(port));
    EXPECT_EQ(byte_reader(part(server->heard[1], 7)).be32(), 1'700'000'000u ^ 123'457u);
}

TEST_F(relay_client, the_server_may_choose_a_lesser_method) {
    options.private_method = true;
    for (const script& steps : {by_password(4), script{{4, hex("0500")}, {10, grant()}}}) {
        establish(steps);
        ASSERT_TRUE(relay_sendto(client, ascii("out"), peer));
        EXPECT_EQ(read_from(udp, 99), peer_header + ascii("out"));
    }
}

TEST_F(relay_client, a_refusal_leaves_its_reason_and_an_unusable_relay) {
    const std::pair<script, int> cases[] = {
        {{{3, hex("05ff")}}, EACCES},
        {{{3, hex("0502")}, {14, hex("0101")}}, EACCES},
        {{{3, hex("0500")}, {10, hex("0505 0001 00000000 0000")}}, 5},
        {{{3, hex("0500")}, {10, hex("0500 0004") + bytes(18)}}, EINVAL},
    };
    for (const auto& [steps, error] : cases) {
        EXPECT_FALSE(bind(steps));
        EXPECT_EQ(relay_get_last_error(client), error);
        EXPECT_FALSE(relay_getsockname(client));
        EXPECT_FALSE(relay_sendto(client, ascii("out"), peer));
        EXPECT_EQ(relay_get_last_error(client), ENOTTY);
    }
    for (const auto& password : {std::optional<std::string>(), {std::string(256, 'x')}}) {
        options.password = password;
        EXPECT_FALSE(bind({{3, hex("0502")}}));
        EXPECT_EQ(relay_get_last_error(client), EACCES);
    }
    EXPECT_FALSE(relay_bind(client, peer));
    EXPECT_EQ(relay_get_last_error(client), EINVAL);
}

TEST_F(relay_client, a_server_that_closes_or_stalls_within_any_step_fails_the_bind) {
    for (script steps = by_password(); !steps.empty(); steps.pop_back()) {
        steps.back().answer.pop_back();
        options.timeout = 0s;
        EXPECT_FALSE(bind(steps, scripted_relay::hang_up));
        EXPECT_EQ(relay_get_last_error(client), EPIPE);
        options.timeout = 100ms;
        EXPECT_FALSE(bind(steps));
        EXPECT_EQ(relay_get_last_error(client), ETIMEDOUT);
    }
}

TEST_F(relay_client, other_datagrams_give_an_error_and_no_payload) {
    establish(by_password());
    const std::pair<bytes, int> cases[] = {
        {{}, EDOM},
        {part(peer_header, 0, 9), EDOM},
        {hex("0000 0101 cb007107 13c4 41"), EDOM},
        {hex("0000 0004 cb007107 13c4 41"), EDOM},
        {hex("0500 0001 cb007107 13c4 41"), EDOM},
        {hex("0007 0001 cb007107 13c4 41"), 7},
        {hex("db02 0001 00000000 0000"), EAGAIN},
        {keepalive, EAGAIN},
    };
    for (const auto& [datagram, error] : cases) {
        EXPECT_FALSE(deliver(datagram, udp));
        EXPECT_EQ(relay_get_last_error(client), error);
    }
    EXPECT_EQ(read_from(udp, 99), keepalive_answer);
    EXPECT_FALSE(relay_recvfrom(client, buffer)) << "and does not wait";
    EXPECT_EQ(deliver(peer_header + bytes(9000), udp).value().data.size(), 90u);
}

TEST_F(relay_client, only_the_relay_is_listened_to) {
    establish(by_password());
    for (const bytes& forged : {peer_header + ascii("in"), keepalive, keepalive_answer}) {
        EXPECT_FALSE(deliver(forged, stranger));
        EXPECT_EQ(relay_get_last_error(client), EAGAIN);
    }
    EXPECT_EQ(keepalives_until_lost(), 6) << "the bind sent the first of the seven";
    EXPECT_EQ(read_from(udp, 99), keepalive) << "and no answer before it";
}

TEST_F(relay_client, an_answer_on_either_socket_restarts_the_count) {
    establish(by_password());
    say_on_control(keepalive + bytes(10, 0xEE) + part(keepalive_answer, 0, 4));
    EXPECT_EQ(keepalives_until_lost(), 6);
    EXPECT_EQ(read_from(server->control, 20), keepalive_answer + keepalive);

    say_on_control(part(keepalive_answer, 4));
    EXPECT_EQ(keepalives_until_lost(), 7);
    EXPECT_FALSE(deliver(keepalive_answer, udp));
    EXPECT_EQ(keepalives_until_lost(), 7);
}

TEST_F(relay_client, a_keepalive_that_finds_the_connection_full_counts_as_sent) {
    establish(by_password());
    while (send_datagram(client.control_socket.get(), bytes(65536))) {
    }
    ASSERT_EQ(errno, EAGAIN);
    EXPECT_EQ(keepalives_until_lost(), 6);
}

TEST_F(relay_client, a_closed_control_connection_loses_the_relay) {
    establish(by_password());
    server->control.reset();
    relay_keepalive(client);
    pollfd reset{client.control_socket.get(), 0, 0};
    ASSERT_EQ(::poll(&reset, 1, 20'000), 1);
    EXPECT_FALSE(relay_keepalive(client));
    EXPECT_EQ(relay_get_last_error(client), EPIPE);
}

TEST_F(relay_client, a_stream_relay_carries_its_data_on_the_negotiated_connection) {
    type = relay_type::stream;
    ASSERT_TRUE(bind({{3, hex("05db")}, {27, hex("0100")}, {10, hex("0500 0001 cb007107 13c4")}}));
    EXPECT_EQ(server->heard[2], hex("0502 0001 00000000 0000"));
    EXPECT_TRUE(relay_listen(client));
    EXPECT_EQ(relay_getsockname(client), peer);

    const uint8_t key = server->heard[1][10];
    ASSERT_TRUE(relay_send(client, bytes(3000)));
    EXPECT_EQ(read_from(server->control, 3000), bytes(3000, key));
    send_datagram(server->control.get(), bytes{uint8_t(~key)});
    EXPECT_EQ(relay_recv(client, buffer), 1u);
    EXPECT_EQ(buffer[0], 0xFF);
}

TEST_F(relay_client, the_bootstrap_tries_each_server_five_times_until_one_binds) {
    scripted_relay refusing({{3, hex("05ff")}}), good(by_password()), unused({});
    const std::string list = strfmt(":1,%s,127.0.0.1,%s", endpoint_text(refusing.address()).c_str(),
                                    endpoint_text(unused.address()).c_str());
    const auto result = relay_bootstrap(servers(list, good.address().port));
    ASSERT_TRUE(result.bound);
    EXPECT_EQ(result.bound->udp_address, address_of(udp));
    refusing.finish();
    unused.finish();
    EXPECT_EQ(refusing.connections, 5);
    EXPECT_EQ(unused.connections, 0);
}

TEST_F(relay_client, the_bootstrap_tries_a_silent_server_once_and_tells_its_failures_apart) {
    scripted_relay silent({});
    const unique_fd not_listening = loopback_socket(SOCK_STREAM);
    relay_config config =
        servers(endpoint_text(address_of(not_listening)) + "," + endpoint_text(silent.address()));
    config.timeout = 100ms;
    EXPECT_EQ(relay_bootstrap(config).failure, relay_failure::cannot_bind);
    silent.finish();
    EXPECT_EQ(silent.connections, 1);

    rlimit usual{};
    ::getrlimit(RLIMIT_NOFILE, &usual);
    const rlimit none{0, usual.rlim_max};
    ::setrlimit(RLIMIT_NOFILE, &none);
    const relay_failure failure = relay_bootstrap(config).failure;
    ::setrlimit(RLIMIT_NOFILE, &usual);
    EXPECT_EQ(failure, relay_failure::cannot_create_socket);
}
