/*
 * Applies the edition's and the brand's changes to the shared channel state tables and compares
 * the outcome with rows written out by hand. The tables are globals, so a guard object copies them
 * first and puts them back when the test ends, whatever its result. Three tables are compared
 * whole, as sorted keys made of the event name and the handler addresses. Of the dial state only
 * the two dial tone rows are looked at, because its other rows are not listed here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>

#include "core/keypad_commands.h"
#include "core/keypad_settings.h"
#include "core/link.h"
#include "core/voip_handlers.h"
#include "core/voip_states.h"
#include "fxs1p/headset.h"
#include "fxs1p/pstn_handlers.h"
#include "fxs1p/pstn_state.h"
#include "fxs1p/read_outs.h"
#include "fxs1p/solvane_state.h"
#include "fxs1p/voip_state.h"
#include "support/temp_root.h"

namespace atactl {
namespace {

using row_key = std::tuple<std::string, std::uintptr_t, std::uintptr_t>;

// The rows in an order of their own, so that only what they hold counts.
std::vector<row_key> contents(const channel_rows& rows) {
    std::vector<row_key> keys;
    // Both handler slots go into the key, so a function moved from one slot to the other counts as
    // a difference. The addresses become integers because the language gives unrelated function
    // pointers no dependable order with <.
    for (const auto& row : rows)
        keys.emplace_back(row.event, reinterpret_cast<std::uintptr_t>(row.plain),
                          reinterpret_cast<std::uintptr_t>(row.with_argument));
    // Sorting keeps duplicates, so a row that was entered twice still makes the comparison fail.
    std::ranges::sort(keys);
    return keys;
}

// The tables that the edition and the brand change, as they were before.
class saved_tables {
public:
    // The rows are copied by value, so later changes to the live tables do not reach the saved
    // ones. The list of tables is a member with an initializer and is therefore ready before this
    // body runs.
    saved_tables() {
        for (channel_state* state : tables_)
            saved_[state] = state->rows;
    }
    // Runs at the end of the test's scope, also after a failed expectation, so that later tests in
    // the same process start from the unchanged tables.
    ~saved_tables() {
        for (channel_state* state : tables_)
            state->rows = saved_[state];
    }
    // A copy would write the saved rows back a second time when it is destroyed, perhaps over
    // changes made since.
    saved_tables(const saved_tables&) = delete;
    saved_tables& operator=(const saved_tables&) = delete;

private:
    // Any table that the two set-up calls of the test change has to be listed here. One that is
    // left out keeps its changed rows for the rest of the process, and other tests would then
    // depend on the order in which they run.
    const std::vector<channel_state*> tables_{&idle_state,
                                              &dial_state,
                                              &voip_err_state,
                                              &voip_calling_state,
                                              &voip_dial_in_calling_state,
                                              &voip_flash_voip_calling_state,
                                              &voip_incoming_call_state,
                                              &voip_pending_call_state,
                                              &voip_call_end_state,
                                              &pbook_dial_state,
                                              &pstn_dial_state,
                                              &pstn_i_calling_state};
    std::map<channel_state*, channel_rows> saved_;
};

// Every row of the brand's tables is written out here, the keypad commands included, so that a row
// added later to this edition's tables or to the common keypad commands, or a handler changed in
// them, cannot reach the brand unseen.
TEST(brand_overlay, the_tables_that_it_replaces_hold_its_rows_and_no_others) {
    const temp_root root; // VENID is not set, so the brand's overlay applies
    // Has to come before the two calls below, since it saves whatever the tables hold at this
    // moment. Being declared after the root, it is also destroyed first.
    const saved_tables saved;
    // Both calls change the global tables in place, and the comparisons further down read those
    // same globals, so they hold only after both have run.
    add_pstn_rows_to_voip_states();
    fxs_reload_state();

    // clang-format off
    const channel_rows in_calling{
        {"DTMFKeyPress",     key_press_voip_calling},
        {"StarKeyPress",     key_press_voip_calling},
        {"PoundKeyPress",    key_press_voip_calling},
        {"HookDown",         hook_down_voip_calling},
        {"PSTNIncomingCall", pstn_indicator_gen},
        {"PSTNReleaseCall",  pstn_release_call_in_voip_state},
        {"IPPINFO_SCRI",     handle_scri_info_voip_calling},
        {"IPPINFO_IDLE",     handle_idle_info_voip_calling},
        {"IPPINFO_BZ_TONE",  handle_bz_tone_voip_calling},
        {"IPPINFO_DL_TONE",  handle_dl_tone},
        {"IPPINFO_WT_TONE",  handle_wt_tone},
        {"IPPINFO_MUSIC",    handle_music_info},
        {"IPPINFO_SS",       handle_ss_info},
        {"IPPINFO_CNT",      handle_connected_info},
        {"IPPINFO_DIAL",     handle_dial_info},
        {"SCMD_HOLD",        handle_call_hold},
        {"SCMD_TRANSFER",    handle_call_transfer},
        {"SCMD_PB_DIAL",     handle_phonebook_dial},
        {"FuncKeyShortP",    headset_phone_switching},
        {"FuncKeyLLongP",    funckey_drop_call},
        {"FuncKeyLongP",     headset_phone_switching},
    };
    // The longest list, because the keypad commands belong to this state too. A command added to
    // the common set shows up as an extra row here, and whoever adds it must decide whether the
    // brand gets it.
    const channel_rows pstn_dial{
        {"DTMFKeyPress",          qx_pstn_key_press},
        {"StarKeyPress",          qx_pstn_key_press},
        {"PoundKeyPress",         qx_pstn_key_press},
        {"PSTNHookDown",          fxs1p_hook_down_pstn_dial},
        {"PSTNDisCnt",            fxs1p_pstn_disconnect},
        {"IPPINFO_CI",            voip_incoming_call_in_pstn_dial_state},
        {"IPPINFO_RG",            voip_incoming_call_in_pstn_dial_state},
        {"IPPINFO_SCRI",          fxs1p_handle_scri_info_pstn_dial},
        {"SCMD_PB_DIAL",          pstn_handle_phonebook_dial},
        {"IPPINFO_IDLE",          handle_idle_info_pstn_dial},
        {"SCMD_SWToVOIP",         switch_to_voip_in_pstn_dial_state},
        {"SCMD_SWToPSTN",         stay},
        {"FuncKeyShortP",         channel_get_nw_ip_addr},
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
        {"SCMD_SET_NW_NETMASK",   fxs1p_set_nw_netmask},
        {"SCMD_SET_GW",           set_gw},
        {"SCMD_SET_NW_DHCP_MODE", set_nw_dhcp_mode},
        {"SCMD_UNCND_FW",         fxs1p_set_uncnd_fw},
        {"SCMD_EXEC_CMD_W",       exec_cmd_web},
        {"SCMD_EXEC_CMD_T",       exec_cmd_telnet},
    };
    // These four rows also stand in the dial list with the same handlers. This state takes no keys
    // and no keypad commands, so an additional row for either would fail the test.
    const channel_rows pstn_call{
        {"PSTNHookDown", fxs1p_hook_down_pstn_dial},
        {"PSTNDisCnt",   fxs1p_pstn_disconnect},
        {"IPPINFO_SCRI", fxs1p_handle_scri_info_pstn_dial},
        {"IPPINFO_IDLE", handle_idle_info_pstn_dial},
    };
    // clang-format on
    const struct {
        // References, so the loop reads the live tables and copies neither them nor the expected
        // rows, which must outlive it.
        const channel_state& state;
        const channel_rows& rows;
    } tables[] = {{voip_calling_state, in_calling},
                  {pstn_dial_state, pstn_dial},
                  {pstn_i_calling_state, pstn_call}};
    // The state's name is printed with a mismatch, since the keys themselves show handlers only as
    // numbers.
    for (const auto& [state, rows] : tables)
        EXPECT_EQ(contents(state.rows), contents(rows)) << state.name;

    // The dial tone begins with the brand's beep.
    channel_rows greeting;
    // Both rows have to be present, because the result of the search is dereferenced straight
    // away.
    for (const char* event : {"IPPINFO_DL_TONE", "GEN_DL_TONE"})
        greeting.push_back(*find_row(dial_state.rows, event));
    // Only the event that comes over the link has the brand's handler; the one generated locally
    // keeps the common handler.
    EXPECT_EQ(contents(greeting),
              contents({{"IPPINFO_DL_TONE", qx_handle_dl_tone}, {"GEN_DL_TONE", handle_dl_tone}}));
}

} // namespace
} // namespace atactl
