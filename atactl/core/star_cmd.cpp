#include "core/star_cmd.h"

#include "base/settings.h"
#include "platform/debug_log.h"

namespace atactl {
namespace {

constexpr const char* system_reset_key = "STAR_CMD_RESET_SYSCFG";

enum operation_mode { qx = 1, mero = 2, zuka = 3 };

// clang-format off
star_table base_star_cmd(const star_dialect& dialect) {
    star_table rows{
        {"STAR_CMD_GET_LAN_IP",       "*01",          "SCMD_GET_NW_IP"},
        {"STAR_CMD_GET_PC_IP",        "*02",          "SCMD_GET_PC_IP"},
        {"STAR_CMD_SET_LAN_IP",       "*03",          "SCMD_SET_NW_IP"},
        {"STAR_CMD_SET_PC_IP",        "*04",          "SCMD_SET_PC_IP"},
        {"STAR_CMD_RESET_NET_CFG",    "*36620143",    "SCMD_RESET_NCFG"},
        {system_reset_key,            "*70446217036", "SCMD_RESET_SYSCFG"},
    };
    rows.insert(rows.end(), dialect.own_rows.begin(), dialect.own_rows.end());
    rows.insert(rows.end(), {
        {dialect.web_key,             "*20",          "SCMD_EXEC_CMD_W"},
        {"STAR_CMD_EXEC_CMD_T",       "*18",          "SCMD_EXEC_CMD_T"},
        {"STAR_CMD_HOLD_KEY",         "*51",          "SCMD_HOLD"},
        {"STAR_CMD_TRANSFER_KEY",     "*52",          "SCMD_TRANSFER"},
        {"STAR_CMD_PHONEBOOK",        "*50",          "SCMD_PB_DIAL"},
        {"STAR_CMD_FW_UNCONDITIONAL", "*77",          "SCMD_UNCND_FW"},
    });
    return rows;
}

star_table get_vendor_star_cmd(const star_dialect& dialect) {
    const star_cmd chinese_address{"STAR_CMD_GET_LAN_IP_CN",   "*00", "SCMD_GET_NW_IP_CN"};
    const star_cmd english_address{"STAR_CMD_GET_LAN_IP",      "*01", "SCMD_GET_NW_IP_EN"};
    const star_cmd english_pc     {"STAR_CMD_GET_PC_IP",       "*02", "SCMD_GET_PC_IP_EN"};
    const star_cmd own_number     {"STAR_CMD_GET_PHONE_NUM",   "*05", "SCMD_GET_PHONE_NUM"};
    const star_cmd missed_call    {"STAR_CMD_GET_MISSED_CALL", "*06", "SCMD_GET_MISSED_CALL"};

    switch (setting_number("ATA_OP_MODE", qx)) {
    case qx:
        return {chinese_address, english_address, english_pc};
    case mero:
        return {chinese_address, english_address, english_pc, own_number, missed_call};
    case zuka:
        return {
            chinese_address,
            {"STAR_CMD_GET_LAN_IP", "*01", "SCMD_GET_NW_IP"},
            {"STAR_CMD_GET_PC_IP",  "*02", "SCMD_GET_PC_IP"},
            own_number,
            {dialect.dhcp_key,      "*07", "SCMD_SET_NW_DHCP_MODE"},
            {dialect.netmask_key,   "*08", "SCMD_SET_NW_NETMASK"},
            {"STAR_CMD_SET_GW",     "*09", "SCMD_SET_GW"},
        };
    default:
        return {};
    }
}
// clang-format on

star_table with_configured_codes(star_table rows) {
    for (star_cmd& row : rows) {
        if (const std::string code = setting_text(row.key); !code.empty())
            row.code = trim_left(code);
    }
    return rows;
}

// The reset of all settings cannot be disabled: it is the way back from any mistake.
bool start_cmd_empty_disable(const char* key) {
    if (std::string_view(key) == system_reset_key)
        return false;
    const std::string enabled = setting_text("ATA_SCMD_EMPTY_DISABLE");
    ATA_LOG("ATA_SCMD_EMPTY_DISABLE=%s", enabled.c_str());
    if (enabled != "1")
        return false;
    const auto code = getsyscfg(key);
    ATA_LOG("%s=[%s]", key, code.value_or("").c_str());
    return code && code->empty();
}

void star_cmd_input_timeout(star_cmd_input& star) {
    ATA_LOG("star cmd input timeout!");
    stop_timer(star.timer);
    star.buffer.clear();
}

const star_cmd* find_code(const star_codes& codes, const std::string& keys) {
    for (const star_table* table : {&codes.vendor, &codes.base}) {
        if (const auto row = std::ranges::find(*table, keys, &star_cmd::code); row != table->end())
            return &*row;
    }
    return nullptr;
}

bool matching_star_cmd(fxs_channel& channel) {
    const star_cmd* command = find_code(channel.traits.codes, channel.star.buffer);
    if (!command || start_cmd_empty_disable(command->key) ||
        ata_emit_event(channel, command->event) < 0)
        return false;
    star_cmd_input_timeout(channel.star);
    return true;
}

} // namespace

star_codes load_star_codes(const star_dialect& dialect) {
    return {with_configured_codes(get_vendor_star_cmd(dialect)),
            with_configured_codes(base_star_cmd(dialect))};
}

void star_cmd_init(fxs_channel& channel) {
    const auto setting = getsyscfg("STAR_CMD_INPUT_TIMEOUT");
    const seconds timeout = setting ? std::max(seconds(to_number(*setting)), 3s) : 30s;
    channel.star.timer =
        create_timer(timeout, [&channel] { star_cmd_input_timeout(channel.star); });
}

void star_cmd_input_enable(fxs_channel& channel) {
    channel.star.buffer.clear();
}

bool star_cmd_key_press(fxs_channel& channel, char key) {
    star_cmd_input& star = channel.star;
    if (key == '*') {
        star.buffer.clear();
        start_timer(star.timer);
    }
    append_key(star.buffer, key);
    ATA_LOG("start command input=%s", star.buffer.c_str());
    return star.buffer.size() >= 2 && matching_star_cmd(channel);
}

} // namespace atactl
