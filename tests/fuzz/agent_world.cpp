#include "agent_world.h"

#include <poll.h>

#include <mutex>
#include <thread>

#include "check.h"
#include "media/mgproto.h"
#include "media/mgsock.h"
#include "platform/paths.h"

using namespace sipua;

namespace {

agent_world* world = nullptr;

std::mutex reply_lock;
std::optional<bytes> next_reply;

bytes honest_reply(byte_view request) {
    byte_reader in(request);
    const uint8_t type = in.u8();
    byte_writer reply;
    reply.u8(type + 1);
    if (type == MGP_GET_INFO)
        encode_media_gateway_info({"fuzz", 0, {build_mg_info(std::nullopt, "audio")}}, reply);
    if (type == MGP_SET_CHANNEL_INFO)
        reply.le32(in.le32());
    if (type == MGP_OPEN_CHANNEL || type == MGP_SET_CHANNEL_INFO)
        encode_channel_info({.channel_id = in.le32(), .local_rtp = endpoint{0x7F000001, 4000}},
                            reply);
    return reply.take();
}

bool serve_request(int fd) {
    uint8_t first = 0;
    if (::recv(fd, &first, 1, MSG_PEEK) <= 0)
        return false;
    const auto request = mgcli_recv_packet(fd, 1024);
    const std::lock_guard guard(reply_lock);
    return request &&
           mgcli_send_packet(fd, std::exchange(next_reply, {}).value_or(honest_reply(*request)));
}

[[noreturn]] void serve(std::vector<pollfd> fds) {
    const size_t listeners = fds.size();
    for (;;) {
        ::ppoll(fds.data(), fds.size(), nullptr, nullptr);
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents && i < listeners)
                fds.push_back({::accept(fds[i].fd, nullptr, nullptr), POLLIN, 0});
            else if (fds[i].revents && !serve_request(fds[i].fd))
                ::close(std::exchange(fds[i].fd, -1));
        }
        std::erase_if(fds, [](const pollfd& slot) { return slot.fd < 0; });
    }
}

} // namespace

agent_world::agent_world() {
    world = this;
}

agent_world::~agent_world() {
    world = nullptr;
    const std::lock_guard guard(reply_lock);
    next_reply.reset();
}

void start_media_process(int lines) {
    std::vector<pollfd> listeners;
    for (int i = 0; i < lines; ++i) {
        unique_fd fd = open_socket(AF_UNIX, SOCK_STREAM);
        check(bind_path(fd.get(), ata_path("/tmp/mg" + std::to_string(i))) &&
              ::listen(fd.get(), SOMAXCONN) == 0);
        listeners.push_back({fd.release(), POLLIN, 0});
    }
    std::thread(serve, listeners).detach();
}

void replace_next_media_reply(std::string_view body) {
    const std::lock_guard guard(reply_lock);
    next_reply = to_bytes(as_bytes(body));
}

extern "C" ssize_t sendto(int fd, const void* data, size_t size, int flags, const sockaddr* to,
                          socklen_t) {
    if (!to)
        return ::send(fd, data, size, flags);
    if (world)
        (to->sa_family == AF_UNIX ? world->link_sent : world->sip_sent)
            .emplace_back(static_cast<const char*>(data), size);
    return static_cast<ssize_t>(size);
}
