// A port's billing client. It reports calls to a server on the local network, and lets the port
// dial only while that server answers and permits it. docs/services.md describes both protocols.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/event_loop.h"
#include "platform/sockets.h"

namespace atactl {

// What a client needs of its port.
struct billed_port {
    int line_id = 0;
    std::function<void(const char* event)> emit;
    std::function<bool()> off_hook;
    std::function<std::string()> destination; // the number dialled, or as much as was keyed
};

struct call_record {
    std::string destination;
    std::string start_time;
    std::string end_time;
    std::string duration;
    std::string call_id;
};

// The operations in which the protocol versions differ.
class bill_ops {
public:
    virtual ~bill_ops() = default;

    // Asks the server for a sign of life now.
    virtual void poll() = 0;
    virtual void connected(const std::string& dialled_number) = 0;
    virtual void cdr(const call_record& call) = 0;

    // The socket is readable.
    virtual void bill_callback() = 0;
};

enum class bill_registration {
    none = 0,
    answered = 1,
    answered_since_keep_alive = 2,
};

struct bill {
    billed_port port;
    unique_fd socket;
    timer_handle timer; // runs the next poll
    bill_registration registration = bill_registration::none;
    bool permit = true;
    std::string call_state;
    std::string local_number;
    std::string machine_id;
    endpoint server;
    std::unique_ptr<bill_ops> ops;
};

// There is no client while billing is off, or when its socket cannot be made.
std::unique_ptr<bill> bill_create(billed_port port);

// These take a port's client, which may be none.
bool bill_dial_enable(const bill* client);
void bill_poll(bill* client);
void bill_set_call_state(bill* client, const char* state);

// The counter that all clients of a protocol version share. It runs through all 32 bits, so a
// number from bit 31 up is negative where a message writes it in decimal.
class bill_sequence {
public:
    explicit bill_sequence(uint32_t first = 0) : counter_(first) {}

    // The first client starts from 0, and every later one from a random number.
    void add_client();
    int next();

private:
    uint32_t counter_ = 0;
};

// Each sets the client's operations and starts looking for the server.
void bill_v1_create(bill& client);
void bill_v2_create(bill& client);

} // namespace atactl
