// The inputs of the front panel, both polled: the function key and the headset's socket.
#pragma once

#include <functional>

#include "platform/event_loop.h"

namespace atactl {

// Polls the pin of FUNC_KEY, if there is one, and names each press when the key is released:
// "FuncKeyShortP", "FuncKeyLongP" or "FuncKeyLLongP". Later calls change nothing.
void funckey_create(void (*pressed)(const char* event));

struct headset_poller {
    timer_handle timer;
    uint32_t pin = 0;
    std::function<void(int reading)> report;
};

// Polls the pin of HEADSET_DT; there is no poller without that setting.
std::unique_ptr<headset_poller> headset_poller_create(std::function<void(int reading)> report);

// Whether the board has a socket for a headset.
bool has_headset();

} // namespace atactl
