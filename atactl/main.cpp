// atactl, the channel controller: it drives the telephone ports, and talks to sipua for them.
#include <csignal>

#include "base/settings.h"
#include "core/dial_out.h"
#include "core/network_notices.h"
#include "core/registry.h"
#include "fxs/fxs.h"
#include "fxs1p/fxs.h"
#include "fxs1p/pstn_key.h"
#include "hw/gpio.h"
#include "hw/prompts.h"
#include "platform/debug_log.h"
#include "services/line_info.h"
#include "services/phonebook.h"

namespace atactl {
namespace {

bool have_live_line() {
    return setting_on("LIVELINE");
}

void create_channels() {
    const std::string model = setting_text("MODEL");
    if (iequals(model, "2s1o"))
        return;
    const bool with_pstn = !iequals(model, "4fxs") && !iequals(model, "8fxs") && have_live_line();
    for (int id = 0; id < telport; ++id) {
        if (!(with_pstn ? fxs1p_fxs_create(id) : fxs_fxs_create(id)))
            ATA_LOG("create fxs %d failed!", id);
    }
    if (with_pstn)
        pstn_key_create(pstn_key_slot);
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
