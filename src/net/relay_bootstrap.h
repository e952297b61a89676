// Finds a relay at start-up: goes through the list of servers, with several attempts on each, until
// one grants a UDP association. Blocks meanwhile.
#pragma once

#include "net/relay.h"

namespace sipua {

struct relay_config {
    std::string servers; // "host[:port],host[:port],..."
    uint16_t port = 0;   // for the entries that name none
    std::optional<std::string> user;
    std::optional<std::string> password;
    bool encrypt = false;
    milliseconds timeout = relay_options().timeout;
};

enum class relay_entry { resolved, unresolved, exhausted };

// Takes the next entry off the front of the list. The address keeps its port unless the entry names
// one.
relay_entry get_next_relay_server_addr(std::string_view& cursor, endpoint& address);

enum class relay_failure { none, cannot_create_socket, cannot_bind };

struct relay_bootstrap_result {
    std::optional<relay> bound;
    relay_failure failure = relay_failure::none;
};

// Either failure has been logged.
relay_bootstrap_result relay_bootstrap(const relay_config& config);

} // namespace sipua
