#include "fxs1p/pstn_state.h"

#include "core/keypad_commands.h"
#include "core/keypad_settings.h"
#include "core/voip_handlers.h"
#include "core/voip_states.h"
#include "fxs1p/pstn_handlers.h"
#include "fxs1p/read_outs.h"

namespace atactl {
namespace {

using plain_handler = int (*)(fxs_channel&);

// clang-format off
channel_rows switching_rows(plain_handler timeout) {
    return {
        {"PSTNHookDown", channel_hook_down},
        {"PSTNDisCnt",   fxs1p_pstn_disconnect},
        {"HookDown",     channel_hook_down},
        {"OnTimedOut",   timeout},
    };
}

channel_rows caller_id_rows(plain_handler timeout) {
    return {
        {"HookUp",          hook_up_pstn_incoming_call},
        {"PSTNHookUp",      pstn_hook_up},
        {"PSTNReleaseCall", pstn_release_call_in_pstn_state},
        {"OnTimedOut",      timeout},
    };
}

} // namespace

channel_rows fxs1p_keypad_commands() {
    return {
        {"SCMD_SET_NW_NETMASK", fxs1p_set_nw_netmask},
        {"SCMD_SET_GW",         set_gw},
    };
}

channel_rows on_pstn_line(channel_rows rows) {
    rows.insert(rows.end(), {
        {"PSTNHookDown", fxs1p_hook_down_pstn_dial},
        {"PSTNDisCnt",   fxs1p_pstn_disconnect},
    });
    return rows;
}

channel_rows pstn_dialing_rows(channel_rows rows) {
    rows.insert(rows.end(), {
        {"IPPINFO_CI",   voip_incoming_call_in_pstn_dial_state},
        {"IPPINFO_RG",   voip_incoming_call_in_pstn_dial_state},
        {"IPPINFO_SCRI", fxs1p_handle_scri_info_pstn_dial},
        {"IPPINFO_IDLE", handle_idle_info_pstn_dial},
        {"SCMD_PB_DIAL", pstn_handle_phonebook_dial},
    });
    return on_pstn_line(std::move(rows));
}

const channel_state pstn_idle_state{"PSTN IDLE", {
    {"HookUp",           hook_up_pstn_idle},
    {"PSTNIncomingCall", pstn_incoming_call},
    {"IPPINFO_RG",       voip_incoming_call},
    {"IPPINFO_CI",       handle_ci_info},
    {"IPPINFO_SCRI",     handle_scri_info},
    {"IPPINFO_IDLE",     handle_idle_info},
    {"CID_RCV",          fxs1p_cid_received_no_ring_detected},
    {"BillRingOn",       ring_on},
    {"BillRingOff",      ring_off},
    {"FuncKeyShortP",    get_network_ip_addr_in_pstn_idle_state},
    {"FuncKeyLongP",     get_network_ip_addr_in_pstn_idle_state},
}};

channel_state pstn_dial_state{"PSTN DIAL",
    pstn_dialing_rows(with_keypad_commands(with_keys(pstn_key_press_in_pstn_dial_state, {
    {"SCMD_SWToVOIP", switch_to_voip_in_pstn_dial_state},
    {"SCMD_SWToPSTN", stay},
    {"FuncKeyShortP", get_network_ip_addr},
    {"FuncKeyLongP",  get_network_ip_addr},
}), fxs1p_keypad_commands()))};

channel_state pstn_i_calling_state{"PSTN DIAL",
    on_pstn_line(with_keypad_commands(with_keys(pstn_key_press, {
    {"IPPINFO_SCRI",  fxs1p_handle_scri_info_pstn_dial},
    {"IPPINFO_IDLE",  handle_idle_info_pstn_dial},
    {"SCMD_SWToVOIP", switch_to_voip_in_pstn_dial_state},
}), fxs1p_keypad_commands()))};

const channel_state pstn_dial_voip_incoming_call_state{"PSTN DIAL VOIP INCOMING CALL",
    on_pstn_line(with_keypad_commands(with_keys(pstn_key_press, {
    {"IPPINFO_SCRI",  fxs1p_handle_scri_info_pstn_dial},
    {"IPPINFO_IDLE",  handle_idle_info_pstn_dial},
    {"SCMD_PB_DIAL",  pstn_handle_phonebook_dial},
    {"SCMD_SWToVOIP", switch_to_voip_in_pstn_dial_voip_incoming_call_state},
}), fxs1p_keypad_commands()))};

const channel_state pstn_emergency_call_state{"EMERGENCY CALL STATE",
    on_pstn_line(with_keypad_commands(with_keys(pstn_key_press_emergency_call, {
    {"IPPINFO_SCRI",  stay},
    {"SCMD_PB_DIAL",  pstn_handle_phonebook_dial},
    {"SCMD_SWToVOIP", switch_to_voip_in_pstn_dial_state},
    {"SCMD_SWToPSTN", switch_to_pstn_in_emergency_call_state},
}), fxs1p_keypad_commands()))};

// The relay is on the VoIP side here, so the hook is the DSP's.
const channel_state pstn_err_state{"PSTN ERR STATE",
    with_keypad_commands(with_keys(pstn_key_press_in_pstn_err_state, {
    {"HookDown",      channel_hook_down},
    {"OnTimedOut",    hang_up_if_on_hook},
    {"SCMD_SWToVOIP", switch_to_voip_in_pstn_err_state},
    {"FuncKeyShortP", get_network_ip_addr},
    {"FuncKeyLongP",  get_network_ip_addr},
}), fxs1p_keypad_commands())};

const channel_state pstn_incoming_call_state{"PSTN INCOMING CALL STATE", {
    {"HookUp",           hook_up_pstn_incoming_call},
    {"PSTNHookUp",       pstn_hook_up},
    {"PSTNReleaseCall",  pstn_release_call_in_pstn_state},
    {"PSTNIncomingCall", pstn_ring_start},
    {"PSTNRingPause",    pstn_ring_pause},
    {"CID_RCV",          gen_pstn_cid},
    {"IPPINFO_CI",       voip_incoming_call_in_pstn_incoming_call_state},
    {"IPPINFO_RG",       voip_incoming_call_in_pstn_incoming_call_state},
    {"IPPINFO_SCRI",     handle_scri_info_in_pstn_incoming_call_state},
}};

const channel_state pstn_voip_incoming_call_state{"PSTN VOIP INCOMING CALL STATE", {
    {"HookUp",           hook_up_pstn_voip_incoming_call},
    {"PSTNHookUp",       pstn_hook_up_pstn_voip_incoming_call},
    {"PSTNReleaseCall",  pstn_release_call_pstn_voip_incoming_call},
    {"PSTNIncomingCall", pstn_ring_start},
    {"PSTNRingPause",    pstn_ring_pause},
    {"CID_RCV",          gen_pstn_cid},
    {"IPPINFO_IDLE",     voip_release_call_pstn_voip_incoming_call},
    {"IPPINFO_SCRI",     voip_release_call_pstn_voip_incoming_call},
}};

const channel_state fxs1p_switching_to_voip_state{
    "SWITCHING TO VOIP", switching_rows(start_voip_dialling)};
const channel_state fxs1p_switching_to_voip_in_emergency_call_state{
    "SWITCHING TO VOIP IN EMERGENCY CALL STATE", switching_rows(continue_dialling_on_voip)};

const channel_state fxs1p_gen_ring_bf_cid_state{
    "GEN RING BF GEN CID", caller_id_rows(end_ring_before_cid)};
const channel_state fxs1p_preparing_gen_cid_state{
    "PREPARING GEN CID", caller_id_rows(pass_cid_on)};
const channel_state fxs1p_pstn_generating_cid_state{
    "PSTN GENERATING CID", caller_id_rows(ring_for_pstn_call_only)};
// clang-format on

} // namespace atactl
