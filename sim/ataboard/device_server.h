// The driver's side of a device that is a pair of sockets (docs/platform.md).
#pragma once

#include <poll.h>

#include <functional>
#include <list>
#include <string>

#include "platform/bytes.h"
#include "platform/unique_fd.h"

namespace sim {

struct socket_side {
    unique_fd listener;
    std::list<unique_fd> connections;
};

struct served_device {
    // Every request succeeds. The handler may change the argument, which is sent back.
    std::function<void(uint32_t number, std::span<uint8_t> argument)> on_request;
    std::function<void(byte_view packet)> on_write;
    socket_side data;
    socket_side requests;
};

// Says on standard error why it cannot.
bool device_listen(served_device& device, const std::string& built_in);

// To everyone who has the device open.
void device_report(served_device& device, byte_view message);

void device_watch(const served_device& device, std::vector<pollfd>& watched);

// Takes what has been written first and then the requests, the order in which they were made.
void device_take_writes(served_device& device);
void device_answer_requests(served_device& device);

} // namespace sim
