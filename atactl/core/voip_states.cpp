#include "core/voip_states.h"

#include "core/keypad_commands.h"
#include "core/link.h"
#include "core/voip_handlers.h"

namespace atactl {

// clang-format off
channel_rows with_keys(int (*handler)(fxs_channel&, const event_argument&), channel_rows rows) {
    rows.insert(rows.begin(), {
        {"DTMFKeyPress",  handler},
        {"StarKeyPress",  handler},
        {"PoundKeyPress", handler},
    });
    return rows;
}

channel_state idle_state{"IDLE", {
    {"HookUp",       hook_up_to_dial},
    {"IPPINFO_RG",   voip_incoming_call},
    {"IPPINFO_SCRI", handle_scri_info},
    {"IPPINFO_IDLE", handle_idle_info},
    {"IPPINFO_CI",   handle_ci_info},
    {"IPPINFO_SS",   handle_ss_info},
    {"BillRingOn",   ring_on},
    {"BillRingOff",  ring_off},
}};

channel_state dial_state{"DIAL", with_keypad_commands({
    {"DTMFKeyPress",    dtmf_key_press},
    {"StarKeyPress",    star_key_press},
    {"PoundKeyPress",   pound_key_press},
    {"OnTimedOut",      fxs_dialout},
    {"HookDown",        channel_hook_down},
    {"IPPINFO_CI",      voip_indicator_gen},
    {"IPPINFO_SCRI",    handle_scri_info_voip_calling},
    {"IPPINFO_DL_TONE", handle_dl_tone},
    {"IPPINFO_WT_TONE", handle_wt_tone},
    {"IPPINFO_DIAL",    handle_dial_info_voip_dial},
    {"OnHookErr",       handle_hook_err},
    {"SCMD_PB_DIAL",    handle_phonebook_dial},
})};

channel_state voip_calling_state{"IN CALLING STATE", with_keys(key_press_in_call, {
    {"HookDown",        hook_down_voip_calling},
    {"IPPINFO_SCRI",    handle_scri_info_voip_calling},
    {"IPPINFO_IDLE",    handle_idle_info_voip_calling},
    {"IPPINFO_BZ_TONE", handle_bz_tone_voip_calling},
    {"IPPINFO_DL_TONE", handle_dl_tone},
    {"IPPINFO_WT_TONE", handle_wt_tone},
    {"IPPINFO_MUSIC",   handle_music_info},
    {"IPPINFO_SS",      handle_ss_info_voip_calling},
    {"IPPINFO_CNT",     handle_connected_info},
    {"IPPINFO_DIAL",    dial_in_call},
    {"SCMD_HOLD",       handle_call_hold},
    {"SCMD_TRANSFER",   handle_call_transfer},
    {"BillDropCall",    bill_drop_call_voip_calling},
    {"BillIndication",  bill_indication},
})};

channel_state voip_dial_in_calling_state{"VOIP DIAL IN CALLING STATE", {
    {"DTMFKeyPress",    dtmf_key_press_voip_calling},
    {"StarKeyPress",    dtmf_key_press_voip_calling},
    {"PoundKeyPress",   pound_key_press_voip_calling},
    {"HookDown",        hook_down_voip_calling},
    {"IPPINFO_CSTATE",  return_to_call},
    {"IPPINFO_IDLE",    handle_idle_info_voip_calling},
    {"IPPINFO_BZ_TONE", handle_bz_tone_voip_calling},
    {"IPPINFO_DL_TONE", handle_dl_tone},
    {"IPPINFO_WT_TONE", handle_wt_tone},
    {"IPPINFO_SS",      handle_ss_info_voip_calling},
    {"SCMD_TRANSFER",   handle_call_transfer},
}};

channel_state voip_flash_voip_calling_state{"VOIP FLASH", {
    {"OnTimedOut", channel_hook_down},
    {"HookUp",     hook_up_and_flash},
}};

channel_state voip_incoming_call_state{"VOIP INCOMING CALL STATE", {
    {"HookUp",       hook_up_voip_incoming_call},
    {"IPPINFO_IDLE", handle_idle_info},
    {"IPPINFO_SS",   handle_ss_info},
    {"IPPINFO_SCRI", handle_scri_info},
    {"IPPINFO_CI",   handle_ci_info},
}};

channel_state voip_pending_call_state{"VOIP HAS PENDING CALL STATE", {
    {"OnTimedOut",   channel_gen_ring},
    {"HookUp",       hook_up_and_flash},
    {"IPPINFO_IDLE", handle_idle_info},
    {"IPPINFO_SS",   handle_ss_info},
    {"IPPINFO_SCRI", handle_scri_info},
    {"IPPINFO_CI",   handle_ci_info},
}};

channel_state voip_err_state{"VOIP ERROR STATE", with_keypad_commands({
    {"HookDown", channel_hook_down},
})};

channel_state voip_call_end_state{"VOIP CALL END STATE", {
    {"HookDown",     channel_hook_down},
    {"IPPINFO_DIAL", handle_dial_info_voip_dial},
    {"IPPINFO_IDLE", stop_tone},
}};
// clang-format on

} // namespace atactl
