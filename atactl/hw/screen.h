// The LCD. Once started, it shows the network address and the lines' registration in turn, and
// "Please dial" while the handset of its port is off hook.
#pragma once

#include <memory>

#include "base/state_machine.h"
#include "platform/device.h"

namespace atactl {

struct screen : ata_state_machine<screen> {
    device display;
    bool wan_page_next = true;
    bool (*is_registered)(int line_id) = nullptr;
};

// There is one screen, so only the first call gets it. Without the device it shows nothing.
std::unique_ptr<screen> create_screen(bool (*is_registered)(int line_id));

void start_screen(screen& lcd);
void screen_display(screen& lcd, std::string_view text);

} // namespace atactl
