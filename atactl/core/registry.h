// The eight slots in which channels find each other. They are filled at start-up, and a slot's
// number is the line id of the object in it.
#pragma once

#include <vector>

#include "core/fxs_channel.h"

namespace atactl {

// The number of telephone ports, from the setting TELPORT.
extern int telport;

void coordinator_init();

// False when there is no such slot, or another object has it.
bool register_channel(channel_object& object);
bool unregister_channel(int id);

channel_object* get_channel_by_id(int id);
// A free slot's too; -1 where there is no such slot.
int get_channel_type_by_id(int id);
channel_object* get_fxo();
channel_object* get_pstn_key();

// The telephone ports, which are the only objects with states and LEDs.
fxs_channel* get_fxs_channel(int id);
std::vector<fxs_channel*> fxs_channels();

bool get_login_state_by_line(int line_id);
bool has_login_line();

constexpr int no_line = -1;
void emit_event_to_all_channels(int except_line, std::string_view event,
                                const event_argument& argument = {});
void emit_event_to_all_leds(std::string_view event);
void sync_all_leds();

// A call between two ports, each of which is then the other's peer.
bool make_internal_call(fxs_channel& channel, int line_id, std::string_view event);
bool release_internal_call(fxs_channel& channel, std::string_view event);
bool emit_event_to_call_part(fxs_channel& channel, std::string_view event,
                             const event_argument& argument = {});

} // namespace atactl
