/*
 * Serves a device through two listening sockets, one for data and one for requests. Connections
 * are accepted whenever a side is read or, for data, reported to, and are dropped when a read
 * finds them closed or failed. Written packets go to on_write, and each request is answered on its
 * own connection.
 */
#include "sim/ataboard/device_server.h"

#include "platform/paths.h"
#include "platform/sockets.h"
#include "sim/listener.h"

namespace sim {
namespace {

constexpr int socket_type = SOCK_SEQPACKET | SOCK_NONBLOCK;

bool listen_on(socket_side& side, const std::string& path) {
    side.listener = listen_unless_served(path, socket_type, "ataboard", "board");
    return static_cast<bool>(side.listener);
}

void accept_all(socket_side& side) {
    while (unique_fd fd{::accept4(side.listener.get(), nullptr, nullptr, SOCK_CLOEXEC)})
        side.connections.push_back(std::move(fd));
}

template <typename Handle>
void take_packets(socket_side& side, size_t most_each, Handle handle) {
    accept_all(side);
    side.connections.remove_if([&](const unique_fd& connection) {
        std::array<uint8_t, 1024> buffer{};
        for (size_t count = 0; count < most_each; ++count) {
            const auto packet = receive_datagram(connection.get(), buffer);
            // EAGAIN only means that nothing is waiting, so the connection stays. An empty packet
            // or another error removes it.
            if (!packet || packet->data.empty())
                return packet || errno != EAGAIN;
            handle(connection.get(), packet->data);
        }
        return false;
    });
}

} // namespace

bool device_listen(served_device& device, const std::string& built_in) {
    const std::string path = ata_path(built_in);
    // The requests' socket listens first, so a client that can connect to the data path finds its
    // partner there.
    return listen_on(device.requests, path + ".req") && listen_on(device.data, path);
}

void device_report(served_device& device, byte_view message) {
    // A client that has connected but was not yet accepted gets the message too.
    accept_all(device.data);
    for (const unique_fd& connection : device.data.connections)
        send_datagram(connection.get(), message);
}

void device_watch(const served_device& device, std::vector<pollfd>& watched) {
    for (const socket_side* side : {&device.data, &device.requests}) {
        watched.push_back({side->listener.get(), POLLIN, 0});
        for (const unique_fd& connection : side->connections)
            watched.push_back({connection.get(), POLLIN, 0});
    }
}

void device_take_writes(served_device& device) {
    take_packets(device.data, SIZE_MAX, [&](int, byte_view packet) {
        if (device.on_write)
            device.on_write(packet);
    });
}

void device_answer_requests(served_device& device) {
    take_packets(device.requests, 1, [&](int connection, byte_view packet) {
        // A write may have arrived since the data side was last read, so it is drained again
        // before each request is handled.
        device_take_writes(device);
        byte_reader in(packet);
        const uint32_t number = in.le32();
        bytes argument = to_bytes(in.rest());
        if (in.ok() && device.on_request)
            device.on_request(number, argument);
        // The reply is a status and then the argument as the handler left it. A request without a
        // handler still succeeds.
        send_datagram(connection, byte_writer().le32(in.ok() ? 0 : EINVAL).put(argument).data());
    });
}

} // namespace sim
