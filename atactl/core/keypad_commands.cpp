#include "core/keypad_commands.h"

#include "base/settings.h"
#include "core/keypad_settings.h"
#include "core/link.h"
#include "core/voip_handlers.h"
#include "core/voip_states.h"
#include "hw/prompts.h"
#include "platform/debug_log.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "services/netinfo.h"
#include "services/phonebook.h"

namespace atactl {

extern const channel_state exec_cmd_state;

namespace {

constexpr size_t longest_number = 31;

int channel_get_ip_addr(fxs_channel& channel, const char* interface, const char* language = "") {
    ATA_LOG("!!!!!!!!! get ip addr: %s !!!!!!!!!!!!!", interface);
    prepare_read_out(channel);
    get_ip_addr(channel.audio, interface, language);
    channel.traits.await_read_out(channel);
    return 0;
}

// The number is looked up, and logged, once the pause is over.
int speak_number(fxs_channel& channel, std::string (*look_up)(const fxs_channel&)) {
    prepare_read_out(channel);
    const std::string number = look_up(channel);
    if (const std::string language = setting_text("LANG"); !language.empty())
        channel.audio.prompt.language = language;
    dsp_play_digit(channel.audio, number);
    return enter_state(channel, dial_state);
}

std::string own_number(const fxs_channel& channel) {
    return get_phone_number_by_id(channel.line_id);
}

int pbook_dial_digit(fxs_channel& channel, const event_argument& pressed) {
    gen_tone(channel.audio, tone::none);
    append_key(channel.input, pressed.key());
    return 0;
}

// The state would never learn that a telephone on the PSTN line had hung up.
int ask_for_server(fxs_channel& channel, remote_administration program) {
    channel.traits.return_to_voip(channel);
    channel.star.program = program;
    return enter_state(channel, exec_cmd_state);
}

} // namespace

int get_nw_ip_addr_cn(fxs_channel& channel) {
    return channel_get_ip_addr(channel, network_port, "zh_CN");
}

int get_nw_ip_addr_en(fxs_channel& channel) {
    return channel_get_ip_addr(channel, network_port, "en_US");
}

int get_pc_ip_addr_en(fxs_channel& channel) {
    return channel_get_ip_addr(channel, pc_port, "en_US");
}

int get_nw_ip_addr(fxs_channel& channel) {
    return channel_get_ip_addr(channel, network_port);
}

int get_pc_ip_addr(fxs_channel& channel) {
    return channel_get_ip_addr(channel, pc_port);
}

int get_phone_num(fxs_channel& channel) {
    return speak_number(channel, own_number);
}

int exec_cmd_web(fxs_channel& channel) {
    return ask_for_server(channel, remote_administration::web);
}

int exec_cmd_telnet(fxs_channel& channel) {
    return ask_for_server(channel, remote_administration::telnet);
}

namespace {

// What follows the fourth dot of a keyed address is the port.
std::string administration_server(std::string keyed) {
    if (keyed.empty())
        return cut(setting_text("RMX_SVR_ADDR"), longest_input);
    int dots = 0;
    for (char& c : keyed) {
        if (c == '.' && ++dots == 4)
            c = ':';
    }
    return keyed;
}

// One star code opens the device to administration once.
int cmd_exec(fxs_channel& channel) {
    const auto program = std::exchange(channel.star.program, remote_administration::none);
    if (program == remote_administration::none)
        return -1;
    const std::string name = program == remote_administration::web ? "rmx-web" : "rmx-telnet";
    if (start_program(ata_path("/usr/bin/" + name), {name, administration_server(channel.input)}))
        play_confirmation(channel);
    else
        ATA_LOG("cannot start %s: %m", name.c_str());
    return enter_state(channel, exec_cmd_state);
}

} // namespace

// clang-format off
channel_rows with_keypad_commands(channel_rows rows, const channel_rows& own) {
    rows.insert(rows.end(), {
        {"SCMD_GET_NW_IP_CN",     get_nw_ip_addr_cn},
        {"SCMD_GET_NW_IP_EN",     get_nw_ip_addr_en},
        {"SCMD_GET_PC_IP_EN",     get_pc_ip_addr_en},
        {"SCMD_GET_NW_IP",        get_nw_ip_addr},
        {"SCMD_GET_PC_IP",        get_pc_ip_addr},
        {"SCMD_SET_NW_IP",        set_nw_ip_addr},
        {"SCMD_SET_PC_IP",        set_pc_ip_addr},
        {"SCMD_GET_PHONE_NUM",    get_phone_num},
        {"SCMD_GET_MISSED_CALL",  get_missed_call},
        {"SCMD_RESET_NCFG",       reset_netcfg},
        {"SCMD_RESET_SYSCFG",     reset_syscfg},
        {"SCMD_SET_NW_NETMASK",   fxs_set_nw_netmask},
        {"SCMD_SET_GW",           fxs_set_gw},
        {"SCMD_SET_NW_DHCP_MODE", set_nw_dhcp_mode},
        {"SCMD_UNCND_FW",         fxs1p_set_uncnd_fw},
        {"SCMD_EXEC_CMD_W",       exec_cmd_web},
        {"SCMD_EXEC_CMD_T",       exec_cmd_telnet},
    });
    replace_rows(rows, own);
    return rows;
}

const channel_state exec_cmd_state{"EXEC CMD STATE", {
    {"DTMFKeyPress",  cmd_args_setting},
    {"StarKeyPress",  cmd_args_setting},
    {"PoundKeyPress", cmd_exec},
    {"HookDown",      ip_setting_hook_down},
}};

channel_state pbook_dial_state{"DIAL FROM PHONE BOOK", {
    {"DTMFKeyPress", pbook_dial_digit},
    {"HookDown",     channel_hook_down},
}};
// clang-format on

int handle_phonebook_dial(fxs_channel& channel) {
    return enter_state(channel, pbook_dial_state);
}

// The billing server may have forbidden calls since the handset was lifted.
bool call_phonebook_entry(fxs_channel& channel) {
    if (!bill_dial_enable(channel.billing.get())) {
        gen_tone(channel.audio, tone::billing_refused);
        return false;
    }
    const auto entry = phonebook_get_record_by_index(to_int(channel.input));
    if (!entry) {
        gen_tone(channel.audio, tone::busy);
        return false;
    }
    unix_write(channel, entry->number);
    enter_state(channel, voip_calling_state);
    return true;
}

namespace {

// Only digits can be spoken, and "0" says that there are none. With several accounts, the user
// agent puts '#' and the account's digit in front of the number.
std::string missed_call_digits(const fxs_channel& channel) {
    std::string number = channel.missed_call;
    if (number.starts_with('#'))
        number.erase(0, 2);
    std::erase_if(number, [](char c) { return !is_digit(c); });
    return number.empty() ? "0" : number;
}

std::string logged_missed_call_digits(const fxs_channel& channel) {
    std::string number = missed_call_digits(channel);
    ATA_LOG("missed call is %s", number.c_str());
    return number;
}

} // namespace

int get_missed_call(fxs_channel& channel) {
    return speak_number(channel, missed_call_digits);
}

int fxs_get_missed_call(fxs_channel& channel) {
    return speak_number(channel, logged_missed_call_digits);
}

void prepare_read_out(fxs_channel& channel) {
    channel.traits.return_to_voip(channel);
    pause_for(200ms);
}

std::string get_phone_number_by_id(int line_id, bool with_pound) {
    const std::string key = phone_number_key(line_id, line_id + 1);
    ATA_LOG("getsyscfg %s", key.c_str());
    std::string number = setting_text(key);
    if (with_pound && !number.empty())
        number += '#';
    number = cut(number, longest_number);
    ATA_LOG("channel id=%d %s", line_id, number.c_str());
    return number;
}

} // namespace atactl
