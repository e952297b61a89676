// Stream connections to the media process, and the framing of messages on them. An address is
// "unix:PATH", "tcp:a.b.c.d[:PORT]", a path with a '/' in it, or "a.b.c.d[:PORT]".
#pragma once

#include <optional>
#include <string_view>

#include "platform/bytes.h"
#include "platform/unique_fd.h"

namespace sipua {

// A control or session connection. The port is 6221 when none is given.
unique_fd mg_connect(std::string_view address);

// The liveness connection, which carries nothing: the media process lives while it stays open.
// For a bare "a.b.c.d", and only then, its port is 5060.
unique_fd create_mg_socket(std::string_view address);

// Never raises SIGPIPE.
bool mgcli_send_packet(int fd, byte_view body);

// Waits without limit. A longer body is read whole, so that the stream stays in step, and then cut.
std::optional<bytes> mgcli_recv_packet(int fd, size_t limit);

} // namespace sipua
