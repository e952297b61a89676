// The registry of sockets that the main loop polls. Nobody writes to a registered socket directly:
// datagrams are queued, and the write callback sends one each time the socket is writable.
#pragma once

#include <array>
#include <functional>

#include "kit/klist.h"
#include "platform/clock.h"
#include "platform/sockets.h"

namespace sipua {

// Where every read callback receives. Nothing points into it once the callback has returned.
extern std::array<uint8_t, 65535> gs_buffer;

struct send_buf {
    bytes data;
    socket_address to; // empty on a connected socket
};

struct ksock;

// Each may be left out. A callback that finds its socket broken resets `fd`, and the registry then
// drops the socket.
struct ksock_callbacks {
    std::function<void(ksock&)> write{};
    std::function<void(ksock&)> read{};
    std::function<void(ksock&)> error{};
};

struct ksock {
    unique_fd fd;
    ksock_callbacks on;
    klist<send_buf> send_queue;
    bool held_back = false;   // the queue waits, because its receiver has no room
    bool overflowing = false; // has been full, and said so, since it was last empty
};

int ksock_cmp(const ksock& item, const ksock& key);

struct ksock_registry {
    klist<ksock> sockets{klist_kind::ascending, ksock_cmp};
};

// Takes the descriptor over, and returns its number.
int ksock_register(ksock_registry& registry, unique_fd fd, ksock_callbacks callbacks);

// Closes the socket; not for a callback to call.
void ksock_unregister(ksock_registry& registry, int fd);

ksock* ksock_find(const ksock_registry& registry, int fd);

bool ksock_send(ksock_registry& registry, int fd, byte_view data);
bool ksock_sendto(ksock_registry& registry, int fd, byte_view data, const socket_address& to);

// One poll and its callbacks. A negative time-out waits without limit.
bool ksock_run(ksock_registry& registry, milliseconds timeout);

} // namespace sipua
