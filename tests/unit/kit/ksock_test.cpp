/*
 * Drives the socket registry over one end of a connected local pair. ksock_send queues data, and
 * ksock_run calls the callbacks of sockets that are ready; here the write callback only records an
 * item and the read callback closes the socket.
 */
#include "kit/ksock.h"

#include <gtest/gtest.h>

namespace sipua {
namespace {

struct ksock_test : testing::Test {
    ksock_test() {
        int ends[2] = {};
        ::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends);
        peer = unique_fd(ends[1]);
        const auto write = [this](ksock& sock) {
            // klist_pop gives null for an empty list, so this relies on being called only while
            // something is queued.
            written.emplace_back(as_text(klist_pop(sock.send_queue)->data));
        };
        fd = ksock_register(registry, unique_fd(ends[0]),
                            {.write = write, .read = [](ksock& sock) { sock.fd.reset(); }});
    }

    ksock_registry registry;
    unique_fd peer;
    int fd = -1;
    std::vector<std::string> written;
};

TEST_F(ksock_test, one_datagram_leaves_in_each_round_and_an_empty_queue_is_not_served) {
    ksock_send(registry, fd, as_bytes("one"));
    ksock_send(registry, fd, as_bytes("two"));
    // The third round finds the queue empty and calls no write callback, so the count stays at 2.
    for (const size_t sent : {1, 2, 2}) {
        ksock_run(registry, 0ms);
        EXPECT_EQ(written.size(), sent);
    }
    EXPECT_EQ(written, (std::vector<std::string>{"one", "two"}));
}

TEST_F(ksock_test, a_socket_closed_by_its_callback_goes_with_its_queue) {
    ksock_send(registry, fd, as_bytes("never"));
    // Closing the other end makes the socket readable, so the read callback closes it before the
    // queued item is written.
    peer.reset();
    ksock_run(registry, 0ms);
    EXPECT_TRUE(registry.sockets.empty());
    EXPECT_TRUE(written.empty());
    EXPECT_FALSE(ksock_send(registry, fd, as_bytes("late")));
}

TEST_F(ksock_test, in_an_overlong_queue_the_oldest_gives_way) {
    for (int count = 0; count < 1000; ++count)
        ksock_send(registry, fd, as_bytes(std::to_string(count)));
    const auto& queue = ksock_find(registry, fd)->send_queue;
    EXPECT_EQ(queue.size(), 512U);
    // Of 1000 items the last 512 remain, so the oldest is number 1000 - 512 = 488.
    EXPECT_EQ(as_text(klist_first(queue)->data), "488");
    EXPECT_EQ(as_text(klist_last(queue)->data), "999");
}

} // namespace
} // namespace sipua
