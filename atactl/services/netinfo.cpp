#include "services/netinfo.h"

#include "base/settings.h"
#include "hw/prompts.h"

namespace atactl {
namespace {

std::string published_address(std::string_view interface) {
    if (!iequals(interface, network_port))
        return setting_text("@eth1_ip");
    if (std::string address = setting_text("@ppp0_ip"); !address.empty())
        return address;
    const std::string name = setting_text("LAN_PORT_DEV");
    return name.empty() ? "" : setting_text("@" + name + "_ip");
}

} // namespace

void get_ip_addr(audio_line& line, std::string_view interface, std::string_view language) {
    const std::string address = published_address(interface);
    line.prompt.language = language.empty() ? setting_text("LANG") : std::string(language);
    dsp_play_digit(line, address.empty() ? "0" : address);
}

void get_phone_number(audio_line& line) {
    dsp_play_digit(line, getsyscfg("PHONE_NUM").value_or("..."));
}

} // namespace atactl
