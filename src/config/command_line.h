// The command line. Options that describe the phone go into an app_config, and the others into the
// global settings.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace sipua {

constexpr size_t max_numbers_per_account = 4;

struct number_config {
    std::string number;
    std::string display_name;
    std::string login;
    std::string password;
};

// A text that was not given is empty.
struct app_config {
    std::string server;
    std::string home_domain;
    std::string proxy;
    std::string stun_server;
    std::array<number_config, max_numbers_per_account> numbers;
    std::string ui_format;
    std::string mg_format;
    std::string port_forward;
    std::string local_port;
    std::string forward_target;
    std::string forward_type;
    std::string expires;
    std::string subscribe_expires;
    std::string outbound_proxy;
    std::string mwi;
    std::string user_agent;
    std::string relay_servers;
    int relay_port = 0;
    std::optional<std::string> relay_user; // an empty credential is still one
    std::optional<std::string> relay_password;
    bool relay_encrypt = false;
};

// Nothing when an option lacks its argument; unknown options are ignored. Passwords and keys are
// wiped from `argv`, which other processes can read.
std::optional<app_config> parse_cmd(int argc, char** argv);

} // namespace sipua
