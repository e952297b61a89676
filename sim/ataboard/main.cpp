// ataboard stands in for the adapter's hardware on a PC. It serves the devices that atactl opens,
// and plays the telephones and the PSTN line from a text console.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/sockets.h"
#include "platform/syscfg.h"
#include "platform/text.h"
#include "sim/ataboard/console.h"

namespace sim {
namespace {

// What the platform does for a board.
bool start_platform(const char* address) {
    const std::string notices = ata_path("/etc/ipin");
    if (!make_parent_folders(notices) ||
        (::mkfifo(notices.c_str(), 0644) != 0 && errno != EEXIST)) {
        std::perror(("ataboard: cannot make " + notices).c_str());
        return false;
    }
    return setsyscfg("@eth0_ip", address);
}

void run(board& hardware) {
    for (console user(hardware); !user.finished; console_advance(user)) {
        std::vector<pollfd> watched;
        for (const served_device* device : hardware.devices)
            device_watch(*device, watched);
        const bool wants_line = !user.input_ended && !contains(user.typed, "\n");
        watched.push_back({wants_line ? STDIN_FILENO : -1, POLLIN, 0});

        ::poll(watched.data(), watched.size(), poll_timeout(time_to_next_timer()));
        board_serve(hardware, watched);
        if (watched.back().revents)
            console_read(user);
        if (time_to_next_timer() == 0ms)
            app_run_once(0ms);
    }
}

} // namespace
} // namespace sim

int main(int argc, char** argv) {
    const char* address = argc > 1 ? argv[1] : "127.0.0.1";
    if (argc > 2 || !parse_ipv4(address)) {
        std::fputs("usage: ataboard [IPv4 address to publish as the network port's]\n", stderr);
        return EXIT_FAILURE;
    }
    if (ata_path("").empty()) {
        std::fputs("ataboard: set ATA_ROOT, so that its devices do not land in /dev\n", stderr);
        return EXIT_FAILURE;
    }
    sim::board hardware;
    if (!sim::start_platform(address) || !sim::board_start(hardware))
        return EXIT_FAILURE;
    sim::run(hardware);
    return EXIT_SUCCESS;
}
