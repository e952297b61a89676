#include "core/network_notices.h"

#include "core/link.h"
#include "core/registry.h"
#include "platform/debug_log.h"

namespace atactl {
namespace {

void process_ipin_info(std::string_view line) {
    ATA_LOG("%s", std::string(line).c_str());
    if (line.starts_with("NETDOWN") || line.starts_with("UNPLUG")) {
        set_watchdog_state(false);
        for (fxs_channel* channel : fxs_channels()) {
            ata_emit_event(*channel, "UNPLUG");
            mark_unregistered(*channel, "DOWN");
        }
    } else if (line.starts_with("PLUG")) {
        set_watchdog_state(false);
        emit_event_to_all_channels(no_line, "PLUG");
    } else if (line.starts_with("DISPLAY")) {
        if (const fxs_channel* first = get_fxs_channel(0); first && first->lcd)
            start_screen(*first->lcd);
    }
}

} // namespace

bool ipin_callback_init() {
    return watch_fifo("/etc/ipin", process_ipin_info);
}

} // namespace atactl
