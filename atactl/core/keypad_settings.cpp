#include "core/keypad_settings.h"

#include "base/settings.h"
#include "core/voip_handlers.h"
#include "core/voip_states.h"
#include "hw/prompts.h"
#include "platform/debug_log.h"

namespace atactl {
namespace {

// The account that all ports share in single mode.
constexpr int shared_contact = 8;

struct change {
    std::string key;
    std::string value;
};

enum class effective { now, after_restart };

// Every setting is written, applied and saved, whatever the store made of the others. True when it
// took them all, since a tone must confirm only what was saved.
bool commit(const std::vector<change>& changes, effective when) {
    bool stored = true;
    for (const auto& [key, value] : changes)
        stored = setsyscfg(key, value) && stored;
    if (when == effective::now)
        syscfg_apply();
    return syscfg_save() && stored;
}

// The state starts afresh, or the keys of the star code would go out as a number.
int confirm_if(fxs_channel& channel, bool done) {
    if (done)
        play_confirmation(channel);
    return enter_state(channel, *channel.state);
}

struct address_setting {
    const char* description;
    const char* key;
    const char* mode_key; // of an interface, whose new address is applied at once
    const char* confirmation;
};

// The address is stored without leading zeros, which other programs would take for octal.
int store_address(fxs_channel& channel, const address_setting& setting) {
    ATA_LOG("input %s: %s", setting.description, channel.input.c_str());
    const auto address = parse_ipv4(channel.input);
    if (!address)
        return -1;
    std::vector<change> changes{{setting.key, ipv4_text(*address)}};
    if (setting.mode_key)
        changes.push_back({setting.mode_key, "FIXED"});
    if (!commit(changes, setting.mode_key ? effective::now : effective::after_restart))
        return -1;
    show_text(channel, setting.confirmation);
    play_confirmation(channel);
    return 0;
}

int set_nw_port_ip_addr(fxs_channel& channel) {
    return store_address(channel,
                         {"network port address", "ETH0_IPADDR", "ETH0_MODE", "Wan addr setted"});
}

int set_pc_port_ip_addr(fxs_channel& channel) {
    return store_address(channel,
                         {"pc port address", "ETH1_IPADDR", "ETH1_MODE", "PC addr setted"});
}

int set_nw_netmask(fxs_channel& channel) {
    return store_address(channel,
                         {"network netmask", "ETH0_NETMASK", nullptr, "Wan netmask setted"});
}

int set_default_gw(fxs_channel& channel) {
    return store_address(channel, {"default gw", "DEFAULT_ROUTE", nullptr, "default route setted"});
}

int ip_address_setting(fxs_channel& channel, const event_argument& pressed) {
    cmd_args_setting(channel, pressed);
    show_text(channel, channel.input);
    return 0;
}

int uncnd_fw_digit(fxs_channel& channel, const event_argument& pressed) {
    append_key(channel.input, pressed.key());
    return 0;
}

int uncnd_fw_save(fxs_channel& channel) {
    if (!set_forward_type_and_num(channel, channel.input, forward_type::unconditional))
        return -1;
    play_confirmation(channel);
    return enter_state(channel, dial_state);
}

// After the relay has moved, an address table starts afresh under a name of its own. Both tables
// of the interfaces' addresses take that of the first.
int start_to_set_nw_ip_addr(fxs_channel& channel) {
    return reenter_as(channel, "SET NW IP STATE");
}

int start_to_set_nw_netmask(fxs_channel& channel) {
    return reenter_as(channel, "SET NW NETMASK");
}

int start_to_set_default_gw(fxs_channel& channel) {
    return reenter_as(channel, "SET DEFAULT GW STATE");
}

// clang-format off
channel_rows address_rows(int (*store)(fxs_channel&), int (*restart)(fxs_channel&)) {
    return {
        {"DTMFKeyPress",  ip_address_setting},
        {"StarKeyPress",  ip_address_setting},
        {"PoundKeyPress", store},
        {"HookDown",      ip_setting_hook_down},
        {"OnTimedOut",    restart},
    };
}

const channel_state set_nw_port_ip_state{"SET NW IP STATE",
                                         address_rows(set_nw_port_ip_addr, start_to_set_nw_ip_addr)};
const channel_state set_pc_port_ip_state{"SET PC IP STATE",
                                         address_rows(set_pc_port_ip_addr, start_to_set_nw_ip_addr)};
const channel_state set_nw_netmask_state{"SET NW NETMASK STATE",
                                         address_rows(set_nw_netmask, start_to_set_nw_netmask)};
const channel_state set_gw_state        {"SET DEFAULT GW STATE",
                                         address_rows(set_default_gw, start_to_set_default_gw)};

const channel_state set_uncnd_fw_state{"SET UNCND FW", {
    {"HookDown",      channel_hook_down},
    {"DTMFKeyPress",  uncnd_fw_digit},
    {"PoundKeyPress", uncnd_fw_save},
    {"OnTimedOut",    start_collecting},
}};
// clang-format on

int ask_with_prompt(fxs_channel& channel, const char* title, const char* prompt,
                    const channel_state& state) {
    const bool relay_moved = channel.traits.return_to_voip(channel);
    show_on_screen(channel, title);
    gen_tone(channel.audio, tone::none);
    pause_for(500ms);
    ATA_CHECK_POINT();
    if (auto recording = load_file(prompt); recording && !recording->empty())
        dsp_play_music(channel.audio, std::move(*recording), false);
    return enter_state(channel, state, relay_moved ? 100ms : no_timeout);
}

int ask_on_screen(fxs_channel& channel, const char* title, const channel_state& state) {
    show_on_screen(channel, title);
    gen_tone(channel.audio, tone::none);
    return enter_state(channel, state);
}

int ask_on_voip_side(fxs_channel& channel, const channel_state& state) {
    channel.traits.return_to_voip(channel);
    return enter_state(channel, state);
}

} // namespace

int set_nw_ip_addr(fxs_channel& channel) {
    return ask_with_prompt(channel, "Set Wan IP", "/usr/au/network", set_nw_port_ip_state);
}

int set_pc_ip_addr(fxs_channel& channel) {
    return ask_with_prompt(channel, "Set PC IP", "/usr/au/pcport", set_pc_port_ip_state);
}

int fxs_set_nw_netmask(fxs_channel& channel) {
    return ask_on_screen(channel, "Set Wan Netmask", set_nw_netmask_state);
}

int fxs_set_gw(fxs_channel& channel) {
    return ask_on_screen(channel, "Set Gateway IP", set_gw_state);
}

int fxs1p_set_nw_netmask(fxs_channel& channel) {
    return ask_on_voip_side(channel, set_nw_netmask_state);
}

int set_gw(fxs_channel& channel) {
    return ask_on_voip_side(channel, set_gw_state);
}

int fxs1p_set_uncnd_fw(fxs_channel& channel) {
    const bool relay_moved = channel.traits.return_to_voip(channel);
    return enter_state(channel, set_uncnd_fw_state, relay_moved ? 80ms : no_timeout);
}

int set_nw_dhcp_mode(fxs_channel& channel) {
    gen_tone(channel.audio, tone::none);
    return confirm_if(channel, commit({{"ETH0_MODE", "AUTO"}}, effective::now));
}

int reset_netcfg(fxs_channel& channel) {
    ATA_LOG("!!!!!!  reset network config !!!!!!!!!!!");
    const std::vector<change> factory_network{
        {"ETH0_MODE", "AUTO"},
        {"ETH1_MODE", "FIXED"},
        {"ETH1_IPADDR", "192.168.8.1"},
        {"DHCP_ENABLE", "1"},
        {"DHCP_START", "192.168.8.100"},
        {"DHCP_END", "192.168.8.120"},
        {"VLAN_ENABLE", "0"},
        {"VLAN_ID", ""},
    };
    return confirm_if(channel, commit(factory_network, effective::now));
}

int reset_syscfg(fxs_channel& channel) {
    ATA_LOG("!!!!!!  reset system config !!!!!!!!!!!");
    return confirm_if(channel, syscfg_reset());
}

int start_collecting(fxs_channel& channel) {
    return enter_state(channel, *channel.state);
}

int cmd_args_setting(fxs_channel& channel, const event_argument& pressed) {
    const char key = pressed.key() == '*' ? '.' : pressed.key();
    append_key(channel.input, key);
    silence(channel);
    ATA_LOG("%c", key);
    return 0;
}

int ip_setting_hook_down(fxs_channel& channel) {
    channel.star.program = remote_administration::none;
    return channel_hook_down(channel);
}

void play_confirmation(fxs_channel& channel) {
    gen_tone_2(channel.audio, tone::ring_back);
    pause_for(500ms);
    gen_tone_2(channel.audio, tone::none);
}

bool set_forward_type_and_num(const fxs_channel& channel, const std::string& number,
                              forward_type type) {
    if (!is_sip_endpoint())
        return false;
    const bool shared = getsyscfg("SIP_CONFIG_MODE") == "SINGLE_MODE";
    const int contact = shared ? shared_contact : channel.line_id;
    const std::string number_key = strfmt("SIP_CONTACT%d_FORWARD_NUMBER", contact);
    const std::string type_key = strfmt("SIP_CONTACT%d_FORWARD_TYPE", contact);
    if (number.empty())
        return commit({{type_key, "0"}}, effective::now);
    ATA_LOG("setsyscfg %s=%s", number_key.c_str(), number.c_str());
    return commit({{number_key, number}, {type_key, std::to_string(static_cast<int>(type))}},
                  effective::now);
}

} // namespace atactl
