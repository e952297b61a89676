// What the two halves of the relay client share: the negotiation, and the client's own log forms.
// Passwords, nonces and keys never go to the log.
#pragma once

#include "kit/log.h"
#include "net/relay.h"
#include "platform/text.h"

namespace sipua {

// Connects, authenticates and sends the request; on success the relay is established.
bool relay_do_cmd(relay& r, socks_command command, endpoint address);

inline void relay_log(const char* function, const char* file, int line, const char* text) {
    log_text(strfmt("%s:%s:%d: %s\n", function, file, line, text));
}

// Both note the error as the relay's last, log it and give false.
bool relay_failed(relay& r, int error, const char* function, const char* file, int line);
bool relay_sys_error(relay& r, const char* function, const char* file, int line);

} // namespace sipua

#define RELAY_CHECK_POINT() ::sipua::relay_log(__func__, __FILE__, __LINE__, "CHECK POINT")
#define RELAY_FAILED(r, error) ::sipua::relay_failed(r, error, __func__, __FILE__, __LINE__)
#define RELAY_SYS_ERROR(r) ::sipua::relay_sys_error(r, __func__, __FILE__, __LINE__)
