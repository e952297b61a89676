/*
 * Tests the media client against a media process that the test plays itself over stream sockets. A
 * request waits for its reply, so the reply is usually queued first and sent() reads the request
 * afterwards; where the peer must act in between, the request runs on another thread. SetUp leaves
 * session 0 open with channel 1. Each session has its own connection, and peer is whichever one
 * was accepted last, so the order of connecting and accepting matters.
 */
#include "media/mgcli.h"

#include <gtest/gtest.h>
#include <sys/un.h>

#include <future>

#include "kit/log.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "support/captured_log.h"
#include "support/temp_root.h"

using namespace sipua;

namespace {

unique_fd listen_at(const socket_address& address) {
    unique_fd fd = open_socket(address.storage.ss_family, SOCK_STREAM);
    // With this backlog, connections complete without being accepted, which the tests that open
    // many sessions rely on.
    EXPECT_TRUE(bind_socket(fd.get(), address) && ::listen(fd.get(), 32) == 0);
    return fd;
}

// How often the work logs the failure line.
size_t failures_logged(auto&& work) {
    return occurrences(log_of(work), "FUNCTION FAILED");
}

bytes with_record(const bytes& front, const channel_info& info) {
    byte_writer out;
    encode_channel_info(info, out.put(front));
    return out.take();
}

// The test plays the media process, and queues each reply before the request is made.
class mgcli_test : public testing::Test {
protected:
    void SetUp() override {
        make_parent_folders(path);
        listener = listen_at(unix_address(path).value());
        byte_writer info;
        encode_media_gateway_info({"gw", 0, {build_mg_info({}, "audio")}}, info.u8(MGP_INFO));
        client = connect_with_reply(info.data());
        ASSERT_TRUE(client);
        // Creating a session only connects and waits for no reply, so it can return before the
        // accept below.
        ASSERT_EQ(mg_create_session(client.get()), 0);
        peer = accept();
        // A reply carries the code of its request plus one: 4 answers 3 here, as 6 answers 5 and 8
        // answers 7 further down.
        reply(with_record({4}, opened));
        ASSERT_EQ(mg_open_channel(client.get(), 0, request), 1U);
        ASSERT_EQ(sent(), with_record({3}, request));
    }

    std::unique_ptr<mgcli> connect_with_reply(const bytes& body) {
        // This call connects and then waits for an answer, so it needs its own thread while this
        // one accepts, checks the request and replies.
        auto created = std::async(std::launch::async, create_mgcli, path);
        peer = accept();
        EXPECT_EQ(sent(), bytes{1});
        reply(body);
        return created.get();
    }

    unique_fd accept() { return unique_fd(::accept(listener.get(), nullptr, nullptr)); }
    void reply(const bytes& body) { mgcli_send_packet(peer.get(), body); }
    bytes sent() { return mgcli_recv_packet(peer.get(), 1000).value(); }
    // Gives 1 if a byte is waiting, 0 if the client has closed its end, and -1 if the connection
    // is open but silent.
    ssize_t unread() { return ::recv(peer.get(), std::array<char, 1>().data(), 1, MSG_DONTWAIT); }
    const channel_info* stored() { return mg_get_channel_info(client.get(), 0, 1); }
    bool enable() { return mg_set_channel_enable(client.get(), 0, 1, channel_enable::conference); }

    temp_root root;
    const std::string path = ata_path("/tmp/mg0");
    // The request and the reply differ on purpose, so the stored channel shows which of the two
    // the client kept.
    const channel_info request{.channel_id = 1, .remote_rtcp = endpoint{0x0A000009, 5060}};
    const channel_info opened{.channel_id = 1, .local_rtp = endpoint{0x0A000001, 4000}};
    unique_fd listener;
    unique_fd peer;
    std::unique_ptr<mgcli> client;
};

TEST_F(mgcli_test, life_of_a_session) {
    EXPECT_EQ(mg_get_info(client.get())->devices.at(0).codecs.size(), 7U);
    EXPECT_EQ(*stored(), opened);

    channel_info now_set = opened;
    now_set.codec = builtin_media_fmts[1];
    // After the code comes the channel id in four bytes, low byte first, and then the record. The
    // client must store this record, not the one it asked for.
    reply(with_record({6, 1, 0, 0, 0}, now_set));
    EXPECT_TRUE(mg_set_channel_info(client.get(), 0, 1, request));
    EXPECT_EQ(sent(), with_record({5, 1, 0, 0, 0}, request));
    EXPECT_EQ(*stored(), now_set);

    reply({8});
    EXPECT_TRUE(enable());
    EXPECT_EQ(sent(), (bytes{7, 1, 0, 0, 0, 2}));

    reply({14});
    EXPECT_TRUE(mg_send_event(client.get(), {MGP_EVENT_DTMF, 0, 1, {101, '#'}}));
    // The code and the event number are followed by the channel in four bytes, the data length 2
    // in two bytes, and the data.
    EXPECT_EQ(sent(), (bytes{13, 6, 1, 0, 0, 0, 2, 0, 101, '#'}));

    reply({16});
    EXPECT_TRUE(mg_set_session_attr(client.get(), 0, "crypt", "N2C"));
    // Each text follows a single length byte, 5 for crypt and 3 for N2C, so a text of 256
    // characters cannot be expressed.
    EXPECT_EQ(as_text(sent()), "\x0F\5crypt\3N2C");

    reply({10});
    EXPECT_TRUE(mg_close_channel(client.get(), 0, 1));
    EXPECT_EQ(sent(), (bytes{9, 1, 0, 0, 0}));
    EXPECT_FALSE(stored());

    EXPECT_TRUE(mg_close_session(client.get(), 0));
    // Zero also means that no byte came before the end: closing a session sends no request.
    EXPECT_EQ(unread(), 0) << "the connection is closed";
}

TEST_F(mgcli_test, a_bad_reply_changes_nothing_and_keeps_the_stream_in_step) {
    // Code 0 is a refusal with a text. The others are too long, empty, or start with the right
    // code 6 but hold no usable record.
    const bytes bad_replies[] = {{0, 'n', 'o', 0}, bytes(300, 'x'), {}, {6}, bytes(65, 6)};
    for (const bytes& bad : bad_replies) {
        reply(bad);
        // Queued right behind the bad reply: if any of that were left unread, enable() would take
        // the remainder for its answer.
        reply({8});
        EXPECT_FALSE(mg_set_channel_info(client.get(), 0, 1, request));
        EXPECT_TRUE(enable());
    }
    reply({0});
    EXPECT_FALSE(mg_close_channel(client.get(), 0, 1));
    // A refused close must leave the channel in place, with the contents it had before all the bad
    // replies.
    ASSERT_TRUE(stored());
    EXPECT_EQ(*stored(), opened);

    EXPECT_FALSE(connect_with_reply({0, 'n', 'o', 0}));
    EXPECT_FALSE(connect_with_reply({2, 'g', 'w'}));
}

TEST_F(mgcli_test, a_dead_media_process_raises_no_signal) {
    // Writing to a connection whose other end is gone raises SIGPIPE by default, which would end
    // the whole test program.
    peer.reset();
    EXPECT_FALSE(enable());
    EXPECT_TRUE(mg_close_session(client.get(), 0));
}

TEST_F(mgcli_test, the_rest_of_an_interrupted_reply_never_answers_the_next_request) {
    // A limit of one microsecond makes the wait for a reply give up almost at once; zero would
    // mean no limit.
    const timeval brief{.tv_sec = 0, .tv_usec = 1};
    ::setsockopt(client->sessions[0].value().connection.get(), SOL_SOCKET, SO_RCVTIMEO, &brief,
                 sizeof brief);
    // Announces a body of three bytes that does not come in time, so the request fails halfway
    // through a packet.
    write_all(peer.get(), as_text(bytes{3, 0}));
    EXPECT_FALSE(enable());
    // These are the three late bytes. Read as a new packet they would be a body of one byte, 8,
    // which is just the answer that enable() expects.
    send_datagram(peer.get(), bytes{1, 0, 8});
    EXPECT_FALSE(enable());
}

TEST_F(mgcli_test, what_cannot_succeed_is_not_sent) {
    // Channel 1 is open from SetUp, so these fill the session up to its limit of 16.
    for (uint32_t id = 2; id <= 16; ++id) {
        reply(with_record({4}, {.channel_id = id}));
        EXPECT_EQ(mg_open_channel(client.get(), 0, request), id);
        sent();
    }
    EXPECT_FALSE(mg_open_channel(client.get(), 0, request));
    EXPECT_FALSE(mg_close_channel(client.get(), 0, 17));
    EXPECT_FALSE(mg_set_channel_info(client.get(), 0, 17, request));
    EXPECT_FALSE(mg_set_channel_info(client.get(), 0, 1, {.codec = media_fmt{}}));
    EXPECT_FALSE(mg_set_session_attr(client.get(), 0, "crypt", std::string(256, 'x')));
    for (const int session : {-1, 1, 16}) {
        EXPECT_FALSE(mg_set_channel_info(client.get(), session, 1, request));
        EXPECT_FALSE(mg_close_session(client.get(), session));
    }
    // The peer would see any request that slipped out; -1 says that nothing came and the
    // connection is still open.
    EXPECT_EQ(unread(), -1);
}

// Once for each request refused before it is sent, and never for an exchange that fails.
TEST_F(mgcli_test, the_failure_line_is_logged_once_for_each_request_that_cannot_be_made) {
    // Session 0 exists already, so this takes the remaining 15 slots and the next call finds none.
    for (int session = 1; session < 16; ++session)
        mg_create_session(client.get());
    EXPECT_EQ(failures_logged([&] { mg_create_session(client.get()); }), 1U);
    for (uint32_t id = 2; id <= 16; ++id) {
        reply(with_record({4}, {.channel_id = id}));
        mg_open_channel(client.get(), 0, request);
        sent();
    }
    EXPECT_EQ(failures_logged([&] { mg_open_channel(client.get(), 0, request); }), 1U);
    EXPECT_EQ(failures_logged([&] { mg_open_channel(client.get(), 16, request); }), 1U);
    EXPECT_EQ(failures_logged([&] { mg_set_session_attr(client.get(), 16, "crypt", "N2C"); }), 1U);
    EXPECT_EQ(failures_logged([&] { mg_set_channel_enable(client.get(), -1, 1, {}); }), 1U);
    EXPECT_EQ(failures_logged([&] { mg_close_session(client.get(), 16); }), 1U);
    EXPECT_EQ(
        failures_logged([&] { mg_set_channel_info(client.get(), 0, 1, {.codec = media_fmt{}}); }),
        1U);

    // From here the requests are valid and fail on the connection instead, which must not log the
    // line.
    peer.reset();
    EXPECT_EQ(failures_logged([&] { enable(); }), 0U);
    listener.reset();
    // Frees a slot, so that the next call gets past the slot check and fails only at connecting.
    mg_close_session(client.get(), 5);
    EXPECT_EQ(failures_logged([&] { mg_create_session(client.get()); }), 0U);
    // Once for the connection that cannot be made, and once for the client that is not.
    EXPECT_EQ(failures_logged([&] { create_mgcli(path); }), 2U);
}

TEST_F(mgcli_test, a_reply_that_never_comes_fails_the_request_quietly) {
    const std::string logged = log_of([&] {
        auto enabling = std::async(std::launch::async, [&] { return enable(); });
        // Waits until the request has arrived, so that closing the peer interrupts the wait for
        // the reply and not the sending.
        sent();
        peer.reset();
        EXPECT_FALSE(enabling.get());
    });
    EXPECT_EQ(logged.find("Error:"), std::string::npos) << logged;
}

TEST_F(mgcli_test, only_an_event_that_cannot_be_sent_names_the_connection) {
    const auto send_key = [&] {
        return mg_send_event(client.get(), {MGP_EVENT_DTMF, 0, 1, {101, '5'}});
    };
    const std::string unanswered = log_of([&] {
        auto sending = std::async(std::launch::async, send_key);
        sent();
        peer.reset();
        EXPECT_FALSE(sending.get());
    });
    EXPECT_EQ(unanswered.find("sock="), std::string::npos) << unanswered;
    // The connection is already dead now, so the sending itself fails and the log names the
    // socket.
    EXPECT_NE(log_of([&] { EXPECT_FALSE(send_key()); }).find("sock="), std::string::npos);
}

TEST_F(mgcli_test, sessions_take_the_lowest_of_16_slots) {
    for (int session = 1; session < 16; ++session)
        EXPECT_EQ(mg_create_session(client.get()), session);
    EXPECT_FALSE(mg_create_session(client.get()));
    // Slot 9 is freed before slot 5, yet 5 is taken next.
    mg_close_session(client.get(), 9);
    mg_close_session(client.get(), 5);
    EXPECT_EQ(mg_create_session(client.get()), 5);
}

TEST_F(mgcli_test, a_path_too_long_for_the_system_is_not_cut_to_one_that_fits) {
    std::string fits = ata_path("/tmp/");
    // The longest path that fits, as one byte of the field is kept for the ending zero.
    fits.resize(sizeof(sockaddr_un::sun_path) - 1, 'm');
    const unique_fd other = listen_at(unix_address(fits).value());
    EXPECT_TRUE(mg_connect(fits));
    // Cut to size, this path would become the one being listened on and the connection would
    // succeed, so a failure proves that nothing was cut.
    EXPECT_FALSE(mg_connect(fits + "0"));
    EXPECT_FALSE(create_mg_socket(fits + "0"));
}

TEST_F(mgcli_test, every_address_form_serves_sessions_and_the_liveness_link) {
    // Port 0 lets the system choose a free port, so the address is read back from the socket.
    const unique_fd tcp = listen_at(endpoint{0x7F000001, 0});
    const std::string where = endpoint_text(local_endpoint(tcp.get()).value());
    // The prefixes may be left out, but a prefix must suit what follows it. Host names are not
    // accepted, only numeric addresses.
    const std::pair<std::string, bool> cases[] = {
        {path, true},           {"unix:" + path, true},  {where, true},
        {"tcp:" + where, true}, {path + "x", false},     {where + "x", false},
        {"tcp:" + path, false}, {"localhost:80", false}, {"", false},
    };
    for (const auto& [address, good] : cases) {
        EXPECT_EQ(static_cast<bool>(mg_connect(address)), good) << address;
        EXPECT_EQ(static_cast<bool>(create_mg_socket(address)), good) << address;
    }
    EXPECT_EQ(::access(ata_path("/tmp/.mg_cli0").c_str(), F_OK), 0);
}

} // namespace
