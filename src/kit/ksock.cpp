/*
 * Queues outgoing datagrams per socket and runs one poll over the registered sockets. ksock_send
 * and ksock_sendto only append to a queue; ksock_run asks for writability while a queue has
 * something to send, and the socket's own write callback does the sending. A socket whose
 * descriptor a callback has reset stays listed until ksock_run removes it after the callbacks.
 */
#include "kit/ksock.h"

#include <poll.h>

#include <vector>

#include "kit/log.h"

namespace sipua {

std::array<uint8_t, 65535> gs_buffer;

namespace {

// Reached only under a flood or when a receiver has stopped; the oldest datagram then gives way.
constexpr size_t longest_send_queue = 512;

int ksock_fd_cmp(const ksock& sock, int fd) {
    return match_if(sock.fd.get() == fd);
}

void enqueue(ksock& sock, byte_view data, const socket_address& to) {
    // One overflow lasts until the receiver has taken all that waits, however slowly it reads.
    if (sock.send_queue.empty())
        sock.overflowing = false;
    // With 512 waiting, the 513th datagram logs and pushes out the oldest; the 514th pushes out
    // the next one silently.
    if (sock.send_queue.size() >= longest_send_queue) {
        if (!sock.overflowing)
            LOG("send queue of socket %d is full!", sock.fd.get());
        sock.overflowing = true;
        klist_pop(sock.send_queue);
    }
    klist_push_back(sock.send_queue, std::make_unique<send_buf>(send_buf{to_bytes(data), to}));
}

short wanted_events(const ksock& sock) {
    // Asking for POLLOUT with nothing to send, or while held back, would make poll return at once
    // for a writable socket, and the loop would spin.
    const bool has_output = !sock.send_queue.empty() && !sock.held_back;
    return static_cast<short>((sock.on.read ? POLLIN : 0) | (has_output ? POLLOUT : 0));
}

// The descriptor is tested before each callback, since the one before may have reset it. poll
// reports POLLERR and POLLHUP even when no events were asked for.
void run_callbacks(ksock& sock, short events) {
    if (events & POLLIN && sock.fd && sock.on.read)
        sock.on.read(sock);
    if (events & POLLOUT && sock.fd && sock.on.write)
        sock.on.write(sock);
    if (events & (POLLERR | POLLHUP) && sock.fd && sock.on.error)
        sock.on.error(sock);
}

} // namespace

int ksock_cmp(const ksock& item, const ksock& key) {
    return order_of(item.fd.get(), key.fd.get());
}

int ksock_register(ksock_registry& registry, unique_fd fd, ksock_callbacks callbacks) {
    auto sock = std::make_unique<ksock>();
    sock->fd = std::move(fd);
    sock->on = std::move(callbacks);
    return klist_insert(registry.sockets, std::move(sock))->fd.get();
}

void ksock_unregister(ksock_registry& registry, int fd) {
    klist_delete_ex(registry.sockets, fd, ksock_fd_cmp);
}

ksock* ksock_find(const ksock_registry& registry, int fd) {
    // A reset socket still in the list has -1 as its number, which must not match here.
    return fd < 0 ? nullptr : klist_search_ex(registry.sockets, fd, ksock_fd_cmp);
}

bool ksock_send(ksock_registry& registry, int fd, byte_view data) {
    ksock* sock = ksock_find(registry, fd);
    if (!sock) {
        LOG("sock %d not found!", fd);
        return false;
    }
    // True means queued, not sent.
    enqueue(*sock, data, {});
    return true;
}

bool ksock_sendto(ksock_registry& registry, int fd, byte_view data, const socket_address& to) {
    ksock* sock = ksock_find(registry, fd);
    if (!sock) {
        LOG("not found!");
        return false;
    }
    enqueue(*sock, data, to);
    return true;
}

bool ksock_run(ksock_registry& registry, milliseconds timeout) {
    // A snapshot: a socket that a callback registers is first polled in the next pass. The
    // pointers hold because items keep their address, as long as no callback removes one.
    std::vector<ksock*> polled;
    std::vector<pollfd> slots;
    for (ksock& sock : registry.sockets) {
        polled.push_back(&sock);
        slots.push_back({sock.fd.get(), wanted_events(sock), 0});
    }
    // Gathered lines go out before a wait that may be long.
    log_flush();
    const auto wait = [&] { return ::poll(slots.data(), slots.size(), poll_timeout(timeout)); };
    if (retry_interrupted(wait) < 0)
        return false;
    for (size_t i = 0; i < polled.size(); ++i)
        run_callbacks(*polled[i], slots[i].revents);

    LOG("socket = %zu", registry.sockets.size());
    // Removes one reset socket per pass; another stays for a later pass, where poll ignores its
    // negative descriptor.
    ksock_unregister(registry, -1);
    LOG("socket = %zu", registry.sockets.size());
    return true;
}

} // namespace sipua
