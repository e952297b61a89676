// Star codes. A channel collects keys apart from the number it dials, and when they equal a code,
// the code's event goes to the current state, which may or may not have a use for it.
#pragma once

#include "core/fxs_channel.h"

namespace atactl {

struct star_cmd {
    const char* key; // the setting that replaces the code
    std::string code;
    const char* event;
};

using star_table = std::vector<star_cmd>;

// The vendor table follows ATA_OP_MODE, and its codes shadow those of the base table.
struct star_codes {
    star_table vendor;
    star_table base;
};

// The settings that the editions name differently, and the rows that only one of them has.
struct star_dialect {
    const char* web_key;
    const char* dhcp_key;
    const char* netmask_key;
    star_table own_rows;
};

// The tables, with the codes that are configured now.
star_codes load_star_codes(const star_dialect& dialect);

void star_cmd_init(fxs_channel& channel);

// Starts the input afresh.
void star_cmd_input_enable(fxs_channel& channel);

// True when the key completed a command, and must not be used any further.
bool star_cmd_key_press(fxs_channel& channel, char key);

} // namespace atactl
