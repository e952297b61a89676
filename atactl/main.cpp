// atactl, the channel controller: it drives the telephone ports, and talks to sipua for them.
#include <csignal>

#include "base/settings.h"
#include "core/dial_out.h"
#include "core/network_notices.h"
#include "core/registry.h"
#include "fxs/fxs.h"
#include "hw/gpio.h"
#include "hw/prompts.h"
#include "platform/debug_log.h"
#include "services/line_info.h"
#include "services/phonebook.h"

namespace atactl {
namespace {

void create_channels() {
    const std::string model = setting_text("MODEL");
    if (iequals(model, "2s1o"))
        return;
    for (int id = 0; id < telport; ++id) {
        if (!fxs_fxs_create(id))
            ATA_LOG("create fxs %d failed!", id);
    }
}

bool start_up() {
    coordinator_init();
    audio_dev_init();
    if (!gpio_init()) {
        ATA_LOG("gpio init failed!");
        return false;
    }
    create_channels();
    if (!ipin_callback_init())
        ATA_LOG("create ipin callback fail!");
    line_info_create();
    load_digit_map();
    open_phonebook();
    return true;
}

} // namespace
} // namespace atactl

int main() {
    // The programs that it starts are never waited for, and a closed socket must not end it.
    std::signal(SIGCHLD, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    app_init("ata");
    if (!atactl::start_up())
        return -1;
    app_run();
}
