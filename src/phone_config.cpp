#include "phone_config.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>

#include "kit/log.h"
#include "platform/paths.h"
#include "platform/syscfg.h"
#include "session/codecs.h"

namespace sipua {
namespace {

constexpr const char* default_mg_format = "/tmp/mg%d";
constexpr const char* default_ui_format = "/tmp/.ippui%d";
constexpr const char* default_ui_local_format = "/tmp/.ippui_cli%d";
constexpr int lines_with_t38 = 2;
constexpr int account_slots = 18;
constexpr int most_groups = 256; // far more than can have an account, and few enough to fit
constexpr seconds default_expires = 300s;

const std::string& either(const std::string& text, const std::string& otherwise) {
    return text.empty() ? otherwise : text;
}

std::string agent_toupper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string numbered(std::string_view format, int index) {
    return replace_all(std::string(format), "%d", std::to_string(index));
}

// The path that the user gave, or else the built-in one.
std::string line_path(const std::string& given, const char* built_in, int index) {
    return given.empty() ? ata_path(numbered(built_in, index)) : given;
}

std::string own_address() {
    return either(getsyscfg("@eth0_ip").value_or(""), "127.0.0.1");
}

// Registrar and proxy stand in for each other, and the home domain is by default the registrar's.
template <typename Service>
void complete_servers(Service& service) {
    service.registrar = either(service.registrar, service.proxy);
    service.proxy = either(service.proxy, service.registrar);
    service.home_domain = either(service.home_domain, std::string(before(service.registrar, ':')));
}

void set_addressing(phone& ph, const std::string& stun_server, const std::string& port_forward,
                    const std::string& local_port) {
    ph.stun_server = stun_server;
    gi_is_stun = !stun_server.empty();
    ph.client_address = port_forward;
    if (to_port(local_port) != 0)
        ph.sip_port = to_port(local_port);
    else if (!local_port.empty())
        LOG("local port %s is not a port, using %d", local_port.c_str(), ph.sip_port);
}

std::unique_ptr<line> line_create(group& grp, int index, const std::string& mg,
                                  const std::string& ui, const std::string& ui_local = {}) {
    auto ln = std::make_unique<line>(grp, index + 1);
    ln->mg_address = line_path(mg, default_mg_format, index);
    ln->ui_address = line_path(ui, default_ui_format, index);
    ln->ui_local_path = line_path(ui_local, default_ui_local_format, index);
    ln->t38 = gi_t38 && index < lines_with_t38;
    return ln;
}

void add_number(alias& account, int slot, const number_config& config) {
    if (config.number.empty())
        return;
    klist_push_back(account.numbers, std::make_unique<contact>(account, slot, config));
    account.current_number = &first_number(account);
}

void add_p2p_number(alias& account) {
    add_number(account, 0, {own_address(), "P2P", "", ""});
}

void set_expiries(alias& account, const std::string& registration,
                  const std::string& subscription) {
    account.configured_expires =
        registration.empty() ? default_expires : seconds(to_int(registration));
    if (to_int(subscription) > 0)
        account.subscription_expires = seconds(to_int(subscription));
}

void add_account(std::unique_ptr<alias> account) {
    if (gi_alias_codec)
        alias_media_init(*account);
    group& grp = group_of(*account);
    klist_push_back(grp.accounts, std::move(account));
}

// The command line

bool is_socket(const std::string& path) {
    struct stat found {};
    return ::stat(path.c_str(), &found) == 0 && S_ISSOCK(found.st_mode);
}

bool names_one_line(const std::string& format) {
    return !format.empty() && !contains(format, "%d");
}

void add_lines_that_exist(group& grp, const app_config& config) {
    for (int i = 0;
         i == 0 || !(names_one_line(config.mg_format) || names_one_line(config.ui_format)); ++i) {
        auto ln = line_create(grp, i, numbered(config.mg_format, i), numbered(config.ui_format, i));
        if (!is_socket(ln->mg_address) || !is_socket(ln->ui_address))
            break;
        klist_push(grp.lines, std::move(ln));
    }
    if (grp.lines.empty()) {
        LOG("line create error, no line created!");
        std::exit(-1);
    }
}

bool add_single_line(group& grp, const app_config& config) {
    if (config.mg_format.empty()) {
        LOG("no mg error!");
        return false;
    }
    line& ln = *klist_push(grp.lines, line_create(grp, 0, config.mg_format, {}));
    ln.ui_address = config.ui_format;
    ln.t38 = false; // T.38 is for the first two lines that are found or configured
    return true;
}

bool set_servers(phone& ph, const app_config& config) {
    ph.registrar = config.server;
    ph.proxy = config.proxy;
    ph.home_domain = config.home_domain;
    ph.outbound_proxy = config.outbound_proxy;
    if (ph.registrar.empty() && ph.proxy.empty()) {
        if (gi_p2p == p2p_mode::off) {
            LOG("server not set!");
            return false;
        }
        ph.registrar = own_address();
        gi_p2p = p2p_mode::serverless;
        gi_no_keepalive = true;
    }
    complete_servers(ph);
    return true;
}

bool add_configured_account(group& grp, const app_config& config) {
    const phone& ph = phone_of(grp);
    auto account = std::make_unique<alias>(grp, 0);
    for (int slot = 0; slot < std::ssize(config.numbers); ++slot)
        add_number(*account, slot, config.numbers[slot]);
    if (account->numbers.empty() && gi_p2p == p2p_mode::off) {
        LOG("no dial digits!");
        return false;
    }
    if (account->numbers.empty())
        add_p2p_number(*account);
    account->call_waiting = gi_is_waiting;
    account->forward_target = config.forward_target;
    account->forward_type = static_cast<forwarding>(to_int(config.forward_type));
    set_expiries(*account, config.expires, config.subscribe_expires);
    account->s_outbound_proxy = config.outbound_proxy;
    account->registrar = ph.registrar;
    account->proxy = ph.proxy;
    account->home_domain = ph.home_domain;
    add_account(std::move(account));
    return true;
}

// The settings

using group_table = std::vector<std::unique_ptr<group>>;

std::string setting(const std::string& key) {
    return getcfg(key).value_or("");
}

void read_call_settings(phone& ph) {
    if (const auto type = getcfg("SIP_OUTBAND_DTMF_TYPE"); type && setting("INBAND_DTMF") != "1")
        gi_outband_dtmf_type = static_cast<dtmf_method>(to_int(*type));
    if (const auto type = getcfg("DTMF_PAYLOAD_TYPE"))
        gi_dtmf_pt = std::max(to_int(*type), first_dynamic_payload_type);
    if (const auto as_digit = getcfg("POUND_KEY_AS_DIGIT"))
        gi_pound_key_as_digit = to_int(*as_digit) != 0;
    ph.mwi = to_int(setting("SIP_MWI")) != 0;
    if (setting("SIP_P2P_ENABLE") == "1")
        gi_p2p = p2p_mode::allowed;
    if (setting("SIP_VIRTUAL_RB_TONE") == "1")
        gi_virtual_rb_tone = true;
    if (gi_user_agent) {
        ph.user_agent = agent_toupper(setting("VENID"));
        LOG(RED("user agent: %s"), ph.user_agent.c_str());
    }
}

void read_network_settings(phone& ph) {
    ph.registrar = setting("SIP_REGISTRAR");
    ph.proxy = setting("SIP_PROXY");
    ph.home_domain = setting("SIP_HOME_DOMAIN");
    complete_servers(ph);
    const bool stun_allowed = either(setting("SIP_NAT_TRAVERSAL"), "STUN") == "STUN";
    set_addressing(ph, stun_allowed ? setting("SIP_STUN_SERVER") : "", setting("SIP_PORTFWD_GW"),
                   setting("SIP_LOCAL_PORT"));
    LOG("SIP_LOCAL_IP:%s SIP_LOCAL_PORT:%d", ph.client_address.c_str(), ph.sip_port);
}

std::optional<int> group_index(const std::string& key) {
    const std::string value = setting(key);
    LOG("%s=%s", key.c_str(), value.c_str());
    if (to_int(value) < 0)
        LOG("%s is negative, skipped", key.c_str());
    return value.empty() ? std::nullopt : std::optional(to_int(value));
}

void read_lines(const group_table& groups) {
    for (int i = 0;; ++i) {
        const std::string prefix = strfmt("SIP_LINE%d_", i);
        const int index = group_index(prefix + "GROUP").value_or(i);
        if (index >= std::ssize(groups))
            return;
        if (index < 0)
            continue;
        auto ln = line_create(*groups[index], i, setting(prefix + "MG"), setting(prefix + "UI"),
                              setting(prefix + "UI_CLI"));
        LOG("line ui cli%d:%s", i, ln->ui_local_path.c_str());
        klist_push_back(groups[index]->lines, std::move(ln));
    }
}

void read_numbers(alias& account, const std::string& prefix) {
    for (int slot = 0; slot < static_cast<int>(max_numbers_per_account); ++slot) {
        const std::string suffix = slot == 0 ? "" : strfmt("_%d", slot + 1);
        const auto value = [&](const char* name) {
            return setting((prefix + name).append(suffix));
        };
        add_number(account, slot,
                   {value("DIAL_DIGITS"), value("DISPLAY_NAME"), value("LOGIN"), value("PASSWD")});
    }
}

bool read_servers(alias& account, const std::string& prefix) {
    account.registrar = setting(prefix + "SERVER");
    account.proxy = setting(prefix + "PROXY");
    if (account.registrar.empty() && account.proxy.empty()) {
        account.registrar = phone_of(account).registrar;
        account.proxy = phone_of(account).proxy;
    }
    account.s_outbound_proxy = setting(prefix + "OUTBOUND_PROXY");
    account.home_domain = setting(prefix + "HOME_DOMAIN");
    complete_servers(account);
    return !account.registrar.empty();
}

bool read_account(const group_table& groups, int id) {
    const std::string prefix = strfmt("SIP_CONTACT%d_", id);
    const int index = group_index(prefix + "GROUP").value_or(-1);
    if (index < 0 || index >= std::ssize(groups) || setting(prefix + "DISABLE") == "1")
        return false;
    auto account = std::make_unique<alias>(*groups[index], id);
    read_numbers(*account, prefix);
    if (account->numbers.empty()) {
        LOG("no dial digit error!");
        return false;
    }
    if (!read_servers(*account, prefix)) {
        LOG("alias proxy or server not  set ");
        return false;
    }
    LOG("server:%s domain:%s proxy:%s", account->registrar.c_str(), account->home_domain.c_str(),
        account->proxy.c_str());
    account->forward_type = static_cast<forwarding>(to_int(setting(prefix + "FORWARD_TYPE")));
    account->forward_target = setting(prefix + "FORWARD_NUMBER");
    set_expiries(*account, setting(prefix + "EXPIRED"), setting(prefix + "SUBSCRIBE_EXPIRED"));
    const auto call_waiting = getcfg(prefix + "CALL_WAIT");
    account->call_waiting = call_waiting ? to_int(*call_waiting) != 0 : gi_is_waiting;
    add_account(std::move(account));
    return true;
}

void add_pseudo_account(group& grp) {
    auto account = std::make_unique<alias>(grp, 0);
    add_p2p_number(*account);
    account->registrar = own_address();
    complete_servers(*account);
    add_account(std::move(account));
    gi_no_keepalive = false;
    gi_p2p = p2p_mode::serverless;
}

} // namespace

bool phone_set_config(phone& ph, const app_config& config) {
    ph.user_agent = agent_toupper(config.user_agent);
    ph.mwi = to_int(config.mwi) != 0;
    set_addressing(ph, config.stun_server, config.port_forward, config.local_port);
    if (!set_servers(ph, config))
        return false;
    auto grp = std::make_unique<group>(ph);
    if (!gi_no_ui)
        add_lines_that_exist(*grp, config);
    else if (!add_single_line(*grp, config))
        return false;
    return add_configured_account(*grp, config) && klist_push(ph.groups, std::move(grp));
}

bool phone_set_config_from_syscfg(phone& ph) {
    read_call_settings(ph);
    read_network_settings(ph);
    const std::string group_count = setting("SIP_GROUP_NUM");
    if (group_count.empty()) {
        LOG("group num not set!");
        return false;
    }
    if (to_int(group_count) > most_groups) {
        LOG("SIP_GROUP_NUM is above %d!", most_groups);
        return false;
    }
    group_table groups(std::max(to_int(group_count), 0));
    for (auto& grp : groups)
        grp = std::make_unique<group>(ph);
    read_lines(groups);
    bool has_account = false;
    for (int id = 0; id < account_slots; ++id)
        has_account = read_account(groups, id) || has_account;
    if (!has_account && gi_p2p != p2p_mode::off && !groups.empty())
        add_pseudo_account(*groups.front());
    for (auto& grp : groups) {
        if (!grp->lines.empty() && !grp->accounts.empty())
            klist_push(ph.groups, std::move(grp));
    }
    return true;
}

} // namespace sipua
