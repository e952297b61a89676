#include "base/local_time.h"

#include <cstdlib>
#include <ctime>
#include <utility>

#include "platform/clock.h"
#include "platform/syscfg.h"

namespace atactl {

void set_timezone() {
    static bool done = false;
    if (std::exchange(done, true))
        return;
    auto zone = getsyscfg("TZ");
    if (!zone)
        return;
    if (const size_t plus = zone->find('+'); plus != std::string::npos)
        (*zone)[plus] = '-';
    else if (const size_t minus = zone->find('-'); minus != std::string::npos)
        (*zone)[minus] = '+';
    ::setenv("TZ", zone->c_str(), 1);
    ::tzset();
}

std::string gettime(int64_t time) {
    set_timezone();
    const auto moment = static_cast<time_t>(time == 0 ? wall_clock() : time);
    tm local{};
    ::localtime_r(&moment, &local);
    char text[32];
    const size_t length = time == 0 ? std::strftime(text, sizeof text, "%m%d%H%M", &local)
                                    : std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return {text, length};
}

} // namespace atactl
