// Access to a driver: a device node on a board, or a pair of sockets on a PC (docs/platform.md).
// On failure errno tells why.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/bytes.h"
#include "platform/event_loop.h"
#include "platform/unique_fd.h"

class device {
public:
    device() = default;
    device(const device&) = delete;
    device& operator=(const device&) = delete;

    // Takes a built-in path such as "/dev/gpio", and the flags of open().
    bool open(std::string_view built_in, int flags);
    void close();
    bool is_open() const { return static_cast<bool>(data_); }
    int descriptor() const { return data_.get(); }

    // A device that has gone away was logged once. Whatever is asked of it fails from then on, and
    // is not worth another entry.
    bool gone() const { return gone_; }

    // A request returns when the driver has dealt with it, and leaves the driver's answer in the
    // block. An empty block is the null argument.
    bool request(uint32_t number, std::span<uint8_t> block = {});
    bool request(uint32_t number, uint32_t value);

    // For a driver that takes the integer itself, and not its address.
    bool request_by_value(uint32_t number, uint32_t value);

    bool write(byte_view data);

    // One message, in the front of the buffer. An empty one is a failure.
    std::optional<byte_view> read(std::span<uint8_t> buffer);

    // The device must then stay open and in place.
    void watch(loop_callback readable);

private:
    bool request_over_socket(uint32_t number, std::span<uint8_t> block);
    bool failed();
    void mark_gone();

    std::string name_;
    unique_fd data_;
    unique_fd requests_; // only where the device is a socket
    bool gone_ = false;
};
