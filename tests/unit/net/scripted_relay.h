// A relay server on loopback that plays the same script on every connection, in a thread of its
// own.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <thread>

#include "platform/sockets.h"

constexpr uint32_t loopback = 0x7F000001;

inline unique_fd loopback_socket(int type) {
    unique_fd fd = open_socket(AF_INET, type);
    EXPECT_TRUE(bind_socket(fd.get(), endpoint{loopback, 0}));
    return fd;
}

inline endpoint address_of(const unique_fd& fd) {
    return local_endpoint(fd.get()).value();
}

inline bool wait_readable(int fd) {
    pollfd watch{fd, POLLIN, 0};
    return ::poll(&watch, 1, 20'000) == 1;
}

// That many bytes of a stream, or one datagram.
inline bytes read_from(const unique_fd& fd, size_t size) {
    bytes data(size);
    const ssize_t got = wait_readable(fd.get()) ? ::recv(fd.get(), &data[0], size, MSG_WAITALL) : 0;
    data.resize(std::max<ssize_t>(got, 0));
    return data;
}

class scripted_relay {
public:
    struct step {
        size_t expect;
        bytes answer;
    };
    enum ending { stay, hang_up };

    explicit scripted_relay(std::vector<step> script, ending end = stay) {
        ::listen(listener_.get(), 8);
        thread_ = std::thread([this, script = std::move(script), end] {
            pollfd watch[] = {{listener_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
            while (::poll(watch, 2, -1) > 0 && watch[0].revents)
                serve(script, end);
        });
    }
    ~scripted_relay() { finish(); }

    endpoint address() const { return address_of(listener_); }

    // Stops accepting. Only then may the members below be used.
    void finish() {
        ::eventfd_write(stop_.get(), 1);
        if (thread_.joinable())
            thread_.join();
    }

    int connections = 0;
    unique_fd control;        // the last connection
    std::vector<bytes> heard; // on it

private:
    void serve(const std::vector<step>& script, ending end) {
        control.reset(::accept(listener_.get(), nullptr, nullptr));
        ++connections;
        heard.clear();
        for (const step& next : script) {
            heard.push_back(read_from(control, next.expect));
            for (const uint8_t byte : next.answer) // in pieces, as TCP may deliver it
                send_datagram(control.get(), {&byte, 1});
        }
        if (end == hang_up)
            control.reset();
    }

    unique_fd listener_ = loopback_socket(SOCK_STREAM);
    unique_fd stop_{::eventfd(0, 0)};
    std::thread thread_;
};
