// What the star codes do outside a call: read-outs, the phonebook and remote administration here,
// and whatever writes a setting in keypad_settings.h.
#pragma once

#include "core/fxs_channel.h"

namespace atactl {

// The rows, followed by those of all keypad commands. Where an edition has a command of its own,
// its row takes the place of the common one.
channel_rows with_keypad_commands(channel_rows rows, const channel_rows& own = {});

// The address read-outs: of the network port in Chinese or English, of the PC port in English, and
// of either port in the language of LANG.
int get_nw_ip_addr_cn(fxs_channel& channel);
int get_nw_ip_addr_en(fxs_channel& channel);
int get_pc_ip_addr_en(fxs_channel& channel);
int get_nw_ip_addr(fxs_channel& channel);
int get_pc_ip_addr(fxs_channel& channel);

// Speaks the port's own number.
int get_phone_num(fxs_channel& channel);

// These enter "EXEC CMD STATE", which collects the address of the server to be reached by the web
// or the telnet administration program.
int exec_cmd_web(fxs_channel& channel);
int exec_cmd_telnet(fxs_channel& channel);

// "DIAL FROM PHONE BOOK". The edition says what '#' does when there is no such entry.
extern channel_state pbook_dial_state;
int handle_phonebook_dial(fxs_channel& channel);

// Calls the entry whose index was keyed. Without one, or while billing refuses calls, it plays the
// busy or the refusal tone and returns false.
bool call_phonebook_entry(fxs_channel& channel);

// Speaks the number of the last caller who was not answered; the FXS-only edition also logs it.
int get_missed_call(fxs_channel& channel);
int fxs_get_missed_call(fxs_channel& channel);

// Connects the telephone to its DSP, and gives the user time to put the handset to the ear.
void prepare_read_out(fxs_channel& channel);

// At most 31 characters, and empty for a port without a number.
std::string get_phone_number_by_id(int line_id, bool with_pound = false);

} // namespace atactl
