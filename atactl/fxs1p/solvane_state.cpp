#include "fxs1p/solvane_state.h"

#include "base/settings.h"
#include "core/keypad_commands.h"
#include "core/voip_handlers.h"
#include "core/voip_states.h"
#include "fxs1p/pstn_handlers.h"
#include "fxs1p/pstn_state.h"
#include "fxs1p/read_outs.h"

namespace atactl {
namespace {

constexpr milliseconds greeting_time = 780ms;

// clang-format off
const channel_state qx_pstn_dialing_star_cmd_state{"PSTN DIALING STAR CMD",
    pstn_dialing_rows(with_keypad_commands(with_keys(pstn_key_press, {
    {"SCMD_SWToVOIP", switch_to_voip_in_pstn_dial_state},
    {"SCMD_SWToPSTN", stay},
}), fxs1p_keypad_commands()))};
// clang-format on

} // namespace

int qx_handle_dl_tone(fxs_channel& channel) {
    gen_tone(channel.audio, tone::none);
    gen_tone(channel.audio, tone::beep);
    return enter_state(channel, dial_state, greeting_time, input_is::cleared, "GEN_DL_TONE");
}

int qx_pstn_key_press(fxs_channel& channel, const event_argument& pressed) {
    if (pstn_key_completes_command(channel, pressed.key()))
        return 0;
    if (pressed.key() == '*')
        return enter_state(channel, qx_pstn_dialing_star_cmd_state, 1s);
    return watch_for_voip_digits(channel, pressed.key());
}

namespace {

void remove_rows(channel_state& state, std::initializer_list<std::string_view> events) {
    std::erase_if(state.rows, [&](const auto& row) {
        return std::ranges::find(events, row.event) != events.end();
    });
}

// clang-format off
void qx_reload_state() {
    replace_state(dial_state, {
        {"IPPINFO_DL_TONE", qx_handle_dl_tone},
        {"GEN_DL_TONE",     handle_dl_tone},
    });

    remove_rows(voip_calling_state, {"SCMD_SWToPSTN", "BillDropCall", "BillIndication"});
    replace_state(voip_calling_state, {
        {"IPPINFO_SS", handle_ss_info},
    });

    remove_rows(pstn_dial_state, {"FuncKeyLongP"});
    replace_state(pstn_dial_state, with_keys(qx_pstn_key_press, {
        {"FuncKeyShortP", channel_get_nw_ip_addr},
    }));

    reload_state(pstn_i_calling_state, on_pstn_line({
        {"IPPINFO_SCRI", fxs1p_handle_scri_info_pstn_dial},
        {"IPPINFO_IDLE", handle_idle_info_pstn_dial},
    }));
}
// clang-format on

} // namespace

void fxs_reload_state() {
    const auto vendor = getsyscfg("VENID");
    if (!vendor || iequals(*vendor, "Solvane") || iequals(*vendor, "Varn") ||
        setting_number("ATA_OP_MODE") == 1)
        qx_reload_state();
}

} // namespace atactl
