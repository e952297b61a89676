// The board: its devices, and the wires from the processor's pins to relays, detectors and the
// front panel. It is wired as the settings say that it is.
#pragma once

#include <map>

#include "sim/ataboard/exchange.h"

namespace sim {

struct board {
    std::deque<telephone> telephones;
    std::optional<exchange> pstn;
    int key_readings = 0; // how many more times the function key reads as pressed
    bool headset_plugged = false;

    served_device gpio;
    served_device screen;
    served_device flash;
    std::vector<served_device*> devices;
    std::map<uint32_t, std::function<bool()>> inputs;
    std::map<uint32_t, std::function<void(bool high)>> outputs;
};

// Builds the board and starts serving its devices, /dev/gpio last.
bool board_start(board& hardware);

void board_serve(board& hardware, const std::vector<pollfd>& results);

void board_set_hook(board& hardware, telephone& phone, bool off_hook);
void board_press_key(board& hardware, telephone& phone, char key);

} // namespace sim
