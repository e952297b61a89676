#include "platform/device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include "platform/debug_log.h"
#include "platform/paths.h"
#include "platform/sockets.h"

namespace {

unique_fd connect_packets(const std::string& path) {
    unique_fd fd = open_socket(AF_UNIX, SOCK_SEQPACKET);
    if (fd && !connect_path(fd.get(), path))
        fd.reset();
    return fd;
}

ssize_t send_packet(int fd, byte_view data) {
    return retry_interrupted([&] { return ::send(fd, data.data(), data.size(), MSG_NOSIGNAL); });
}

} // namespace

bool device::open(std::string_view built_in, int flags) {
    close();
    name_ = built_in;
    const std::string path = ata_path(built_in);
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
        data_ = connect_packets(path);
        if (data_)
            requests_ = connect_packets(path + ".req");
        if (!requests_)
            data_.reset();
    } else {
        data_.reset(::open(path.c_str(), flags | O_CLOEXEC));
    }
    return is_open();
}

void device::close() {
    data_.reset();
    requests_.reset();
    gone_ = false;
}

bool device::request(uint32_t number, std::span<uint8_t> block) {
    if (requests_)
        return request_over_socket(number, block);
    uint8_t* const argument = block.empty() ? nullptr : block.data();
    return ::ioctl(data_.get(), number, argument) >= 0 || failed();
}

bool device::request(uint32_t number, uint32_t value) {
    bytes block = byte_writer().le32(value).take();
    return request(number, block);
}

bool device::request_by_value(uint32_t number, uint32_t value) {
    if (requests_)
        return request(number, value);
    return ::ioctl(data_.get(), number, static_cast<unsigned long>(value)) >= 0 || failed();
}

// Waits without limit, as ioctl() would.
bool device::request_over_socket(uint32_t number, std::span<uint8_t> block) {
    bytes packet = byte_writer().le32(number).put(block).take();
    if (send_packet(requests_.get(), packet) < 0)
        return failed();
    const ssize_t size =
        retry_interrupted([&] { return ::recv(requests_.get(), packet.data(), packet.size(), 0); });
    if (size == 0)
        errno = ENODEV;
    if (size <= 0)
        return failed();

    byte_reader reply(byte_view(packet).first(size));
    const auto error = static_cast<int32_t>(reply.le32());
    if (error != 0 || !reply.ok()) {
        errno = reply.ok() ? error : EPROTO;
        return false;
    }
    std::ranges::copy(reply.rest(), block.begin());
    return true;
}

bool device::write(byte_view data) {
    const ssize_t done = requests_ ? send_packet(data_.get(), data) : retry_interrupted([&] {
        return ::write(data_.get(), data.data(), data.size());
    });
    return done >= 0 || failed();
}

std::optional<byte_view> device::read(std::span<uint8_t> buffer) {
    const ssize_t size = retry_interrupted([&] {
        return requests_ ? ::recv(data_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT)
                         : ::read(data_.get(), buffer.data(), buffer.size());
    });
    if (size > 0)
        return buffer.first(size);
    if (size == 0)
        errno = ENODATA;
    failed();
    return std::nullopt;
}

void device::watch(loop_callback readable) {
    register_sock(data_.get(), std::move(readable), [this] { mark_gone(); });
}

bool device::failed() {
    if (errno == ENODEV || errno == EPIPE || errno == ECONNRESET)
        mark_gone();
    return false;
}

void device::mark_gone() {
    if (!gone_)
        ATA_LOG("device %s has gone away", name_.c_str());
    gone_ = true;
}
