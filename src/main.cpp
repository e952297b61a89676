// sipua, the SIP user agent.
#include <poll.h>

#include <csignal>

#include "app.h"
#include "kit/log.h"

namespace {

// Ending would only have the platform start us again, with the same settings.
[[noreturn]] void loop() {
    sipua::log_flush();
    for (;;)
        ::poll(nullptr, 0, -1);
}

} // namespace

int main(int argc, char** argv) {
    using namespace sipua;
    log_start();
    std::signal(SIGPIPE, SIG_IGN);

    set_osip_default_value();
    const auto config = parse_cmd(argc, argv);
    if (!config)
        loop();
    app ast_app;
    if (!app_init(ast_app, *config)) {
        LOG("App init error!");
        loop();
    }
    app_run(ast_app);
}
