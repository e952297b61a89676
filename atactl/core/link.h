// A channel's link with the user agent: commands go out as datagrams, and each line that comes
// back, or is written to the channel's FIFO, becomes an event or is handled here.
#pragma once

#include <functional>

#include "core/fxs_channel.h"
#include "services/udp.h"

namespace atactl {

// Binds the channel's socket and has it watched.
bool callback_create(fxs_channel& channel);
bool create_channel_ipin_callback(fxs_channel& channel);

// Serves the channel's socket when it is readable: one datagram, whose lines are processed in turn.
// A readable socket can still find nothing, so the receive is made again on EAGAIN.
void ipp_info_callback(fxs_channel& channel, const receive_attempt& receive);

// Passes on each line that is written to the FIFO at that built-in path, for good.
bool watch_fifo(const std::string& built_in, std::function<void(std::string_view line)> process);

// Never waits. A command that cannot be sent is lost, and the line then counts as not registered.
bool unix_write(fxs_channel& channel, std::string_view text);

void process_ipp_info(fxs_channel& channel, std::string_view line);

int handle_connected_info(fxs_channel& channel);

// Publishes the line's status as "LOGOUT" or "DOWN", and lets its LED say so.
void mark_unregistered(fxs_channel& channel, const char* status);

// Tells the platform's watchdog whether a line is in service.
void set_watchdog_state(bool registered);

} // namespace atactl
