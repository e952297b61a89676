// Link lines into a running port of each edition. The lines "^" and "v" lift and replace the
// handset, and "~" lets a second pass, so that the others meet every state. The devices are inert.
#include <sys/stat.h>

#include "check.h"
#include "core/link.h"
#include "core/link_codec.h"
#include "core/registry.h"
#include "fxs/fxs.h"
#include "fxs1p/fxs.h"
#include "hw/gpio.h"
#include "hw/prompts.h"
#include "platform/paths.h"
#include "support/temp_root.h"

using namespace atactl;

namespace {

// The flag changes before the event goes out, so whatever runs on the event already finds the new
// handset position.
void move_handset(fxs_channel& port, bool lifted) {
    port.off_hook = lifted;
    ata_emit_event(port, lifted ? "HookUp" : "HookDown");
}

// Each turn of the loop may wait no longer than what is left until the end, so one call runs as
// many turns as events and timers need.
void pass(milliseconds duration) {
    for (const time_point end = monotonic_now() + duration; monotonic_now() < end;)
        app_run_once(time_until(end));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Static, so the directory with the settings and device nodes outlasts this function and
    // serves all later inputs.
    static const temp_root root;
    root.write("/etc/syscfg", "TELPORT=2\nENDPOINT_TYPE=SIP\nS_L1_LED=11\nS_L1_MSG=12\n");
    for (const char* name : {"glcd", "vpdsp0", "vpdsp1"})
        check(::symlink("/dev/null", ata_path(std::string("/dev/") + name).c_str()) == 0);
    // An unwritten FIFO never reports data, whereas a link to /dev/null would be readable at every
    // poll and keep the loop from ever waiting.
    for (const char* never_readable : {"/dev/gpio", "/dev/vpdspctl0", "/dev/vpdspctl1"})
        check(::mkfifo(ata_path(never_readable).c_str(), 0600) == 0);
    app_init("fuzz");
    coordinator_init();
    audio_dev_init();
    check(gpio_init() && fxs_fxs_create(0) && fxs1p_fxs_create(1));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (fxs_channel* port : fxs_channels()) {
        for (const std::string& line : split_link_lines(as_text({data, size})).lines) {
            // Set again for each line, so that a line which ends the registration does not shut
            // the following ones out.
            port->registered = true;
            if (line == "^" || line == "v")
                move_handset(*port, line == "^");
            else if (line == "~")
                pass(1s);
            else
                process_ipp_info(*port, line);
        }
        // Handset down and an idle line bring the port back towards rest before the next port or
        // input; the pass below then lets pending timers run out.
        move_handset(*port, false);
        process_ipp_info(*port, "idle");
    }
    pass(2s);
    return 0;
}
