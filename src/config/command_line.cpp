#include "config/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "config/settings.h"
#include "kit/log.h"
#include "platform/text.h"

namespace sipua {
namespace {

constexpr int default_dtmf_payload_type = 101;
constexpr seconds default_retry_interval = 10s;

enum takes { nothing, value, secret };

using setter = void (*)(app_config&, const char*);

struct option_row {
    const char* name;
    takes argument;
    setter set;
};

template <auto& Setting, auto Value = true>
void flag(app_config&, const char*) {
    Setting = Value;
}

template <auto& Setting>
void integer(app_config&, const char* argument) {
    Setting = static_cast<std::remove_reference_t<decltype(Setting)>>(to_int(argument));
}

template <auto Field>
void text(app_config& config, const char* argument) {
    config.*Field = argument;
}

template <size_t Index, std::string number_config::*Field>
void of_number(app_config& config, const char* argument) {
    config.numbers[Index].*Field = argument;
}

void set_new_ui(app_config&, const char*) {
    LOG(RED("New UI"));
    gi_old_ui = ui_dialect::ccp;
}

void set_dtmf_payload_type(app_config&, const char* argument) {
    const int type = to_int(argument);
    gi_dtmf_pt = type >= first_dynamic_payload_type ? type : default_dtmf_payload_type;
}

// Mode 1 also asks for the removal of every binding first; a later mode does not take that back.
void set_provider_mode(app_config&, const char* argument) {
    gi_pmode = to_int(argument);
    if (gi_pmode == 1)
        gi_reg_send_star = true;
}

// A non-empty text has the settings loader use VENID; a later empty one does not take that back.
void set_user_agent(app_config& config, const char* argument) {
    config.user_agent = argument;
    if (!config.user_agent.empty())
        gi_user_agent = true;
}

void set_tos(app_config&, const char* argument) {
    gi_tos = static_cast<int>(to_ulong(argument));
}

void set_relay_port(app_config& config, const char* argument) {
    config.relay_port = to_int(argument);
}

void set_relay_encrypt(app_config& config, const char*) {
    config.relay_encrypt = true;
}

void set_retry_interval(app_config&, const char* argument) {
    const seconds interval(to_int(argument));
    gi_register_retry_interval = interval >= 1s ? interval : default_retry_interval;
}

void set_rc4_key(app_config&, const char* argument) {
    gs_rc4_key = argument;
}

void set_route_switch(app_config&, const char* argument) {
    gi_disable_route_field = to_ulong(argument) != 0;
}

void no_effect(app_config&, const char*) {}

// The leading ':' has getopt_long report a missing argument, and keep quiet: its own messages
// would repeat a mistyped option's value, which may be a password.
constexpr const char* short_option_letters = ":s:x:u:n:l:p:f:t:e:r:";

// clang-format off
constexpr option_row short_options[] = {
    {"s", value,  text<&app_config::server>},
    {"x", value,  text<&app_config::stun_server>},
    {"u", value,  of_number<0, &number_config::number>},
    {"n", value,  of_number<0, &number_config::display_name>},
    {"l", value,  of_number<0, &number_config::login>},
    {"p", secret, of_number<0, &number_config::password>},
    {"f", value,  text<&app_config::forward_target>},
    {"t", value,  text<&app_config::forward_type>},
    {"e", value,  text<&app_config::expires>},
    {"r", value,  set_route_switch},
};

constexpr option_row long_options[] = {
    {"ui",               value,   text<&app_config::ui_format>},
    {"mg",               value,   text<&app_config::mg_format>},
    {"oldui",            nothing, flag<gi_old_ui, ui_dialect::reduced>},
    {"lport",            value,   text<&app_config::local_port>},
    {"envcfg",           nothing, flag<gi_syscfg_type, settings_source::environment>},
    {"syscfg",           nothing, flag<gi_syscfg_type, settings_source::store>},
    {"proxy",            value,   text<&app_config::proxy>},
    {"domain",           value,   text<&app_config::home_domain>},
    {"newui",            nothing, set_new_ui},
    {"dtmf",             value,   set_dtmf_payload_type},
    {"nowait",           nothing, flag<gi_is_waiting, false>},
    {"obdproxy",         value,   text<&app_config::outbound_proxy>},
    {"spam",             nothing, flag<gi_spam_filter>},
    {"mwi",              value,   text<&app_config::mwi>},
    {"mode",             value,   integer<gi_omode>},
    {"obddtmf",          value,   integer<gi_outband_dtmf_type>},
    {"portfwd",          value,   text<&app_config::port_forward>},
    {"pkey",             nothing, flag<gi_pound_key_as_digit>},
    {"noalive",          nothing, flag<gi_no_keepalive>},
    {"ptime",            value,   integer<gi_ptime>},
    {"pmode",            value,   set_provider_mode},
    {"agent",            value,   set_user_agent},
    {"tos",              value,   set_tos},
    {"relay-server",     value,   text<&app_config::relay_servers>},
    {"relay-port",       value,   set_relay_port},
    {"relay-user",       value,   text<&app_config::relay_user>},
    {"relay-passwd",     secret,  text<&app_config::relay_password>},
    {"relay-encrypt",    nothing, set_relay_encrypt},
    {"retrieve-disable", nothing, no_effect},
    {"update-systime",   nothing, flag<gi_update_system_time>},
    {"rereg-inval",      value,   set_retry_interval},
    {"p2p",              nothing, flag<gi_p2p, p2p_mode::allowed>},
    {"vrb",              nothing, flag<gi_virtual_rb_tone>},
    {"rc4-crypt",        nothing, flag<gi_rc4_crypt>},
    {"rc4-key",          secret,  set_rc4_key},
    {"no-ui",            nothing, flag<gi_no_ui>},
    {"backup_svr",       nothing, flag<gi_backup_svr>},
    {"ignore_contact",   nothing, flag<gi_ignore_contact>},
    {"fast-crypt",       nothing, flag<gi_fast_crypt>},
    {"mul-svr",          nothing, flag<gi_mul_svr>},
    {"t38",              nothing, flag<gi_t38>},
    {"subscribe-expiry", value,   text<&app_config::subscribe_expires>},
    {"dnssrv-enable",    nothing, flag<gi_srv>},
    {"music-on-hold",    value,   integer<gi_lc_music_on_hold>},
    {"dispatch",         nothing, flag<gi_dispatch>},
    {"reg_409_ignore",   nothing, flag<gi_ignore_reg_409>},
    {"u1",               value,   of_number<0, &number_config::number>},
    {"u2",               value,   of_number<1, &number_config::number>},
    {"u3",               value,   of_number<2, &number_config::number>},
    {"u4",               value,   of_number<3, &number_config::number>},
    {"l1",               value,   of_number<0, &number_config::login>},
    {"l2",               value,   of_number<1, &number_config::login>},
    {"l3",               value,   of_number<2, &number_config::login>},
    {"l4",               value,   of_number<3, &number_config::login>},
    {"p1",               secret,  of_number<0, &number_config::password>},
    {"p2",               secret,  of_number<1, &number_config::password>},
    {"p3",               secret,  of_number<2, &number_config::password>},
    {"p4",               secret,  of_number<3, &number_config::password>},
    {"n1",               value,   of_number<0, &number_config::display_name>},
    {"n2",               value,   of_number<1, &number_config::display_name>},
    {"n3",               value,   of_number<2, &number_config::display_name>},
    {"n4",               value,   of_number<3, &number_config::display_name>},
    {"mul-num",          nothing, flag<gi_mul_num>},
    {"alias-codec",      nothing, flag<gi_alias_codec>},
    {"pending-lbc",      nothing, flag<gi_pending_lbc>},
    {"df-line",          value,   integer<gi_default_line>},
    {"user-type",        value,   integer<gi_user_type>},
    {"login-logout",     nothing, flag<gi_login_logout>},
    {"reg-mode",         value,   integer<gi_reg_mode>},
    {"exp-mode",         value,   integer<gi_exp_mode>},
    {"link-test",        nothing, flag<gi_link_test>},
    {"et263-crypt",      nothing, flag<gi_et263_crypt>},
    {"et263-crypt-type", value,   integer<gi_et263_crypt_t>},
    {"et263-crypt-dep",  value,   integer<gi_et263_crypt_l>},
    {"vos-crypt",        nothing, flag<gi_vos_crypt>},
    {"avs-crypt",        nothing, flag<gi_avs_crypt>},
    {"dial-on-hold",     value,   integer<gi_dial_on_hold>},
    {"early-media",      nothing, flag<gi_early_media>},
    {"n2c-crypt",        nothing, flag<gi_n2c_crypt>},
    {"auto-idle",        value,   integer<gi_auto_idle>},
};
// clang-format on

std::vector<option> getopt_table() {
    std::vector<option> table;
    for (const option_row& row : long_options)
        table.push_back(
            {row.name, row.argument == nothing ? no_argument : required_argument, {}, 0});
    table.emplace_back();
    return table;
}

const option_row& short_option(int letter) {
    return *std::ranges::find(short_options, letter, [](const auto& row) { return row.name[0]; });
}

// The option that getopt_long has just refused, without any value attached to it.
std::string refused_option(char** argv) {
    return optopt ? strfmt("-%c", optopt) : std::string(before(argv[optind - 1], '='));
}

} // namespace

std::optional<app_config> parse_cmd(int argc, char** argv) {
    const std::vector<option> table = getopt_table();
    app_config config;
    optind = 0;
    int index = 0;
    for (int found;
         (found = getopt_long(argc, argv, short_option_letters, table.data(), &index)) >= 0;) {
        if (found == ':') {
            LOG("option %s needs an argument!", refused_option(argv).c_str());
            return std::nullopt;
        }
        if (found == '?') {
            LOG("unknown option %s ignored", refused_option(argv).c_str());
            continue;
        }
        const option_row& row = found == 0 ? long_options[index] : short_option(found);
        row.set(config, optarg);
        if (row.argument == secret)
            std::fill_n(optarg, std::strlen(optarg), '\0');
    }
    return config;
}

} // namespace sipua
