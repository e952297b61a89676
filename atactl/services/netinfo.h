// Speaking the device's addresses to a telephone.
#pragma once

#include "hw/dsp.h"

namespace atactl {

constexpr const char* network_port = "eth0";
constexpr const char* pc_port = "eth1";

// An empty language means that of the setting LANG. An unknown address is spoken as "0".
void get_ip_addr(audio_line& line, std::string_view interface, std::string_view language = {});

// Speaks the setting PHONE_NUM.
void get_phone_number(audio_line& line);

} // namespace atactl
