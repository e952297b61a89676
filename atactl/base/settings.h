// Reading the configuration store, and the settings that more than one module asks about.
// A setting is read at every use, so a change takes effect without a restart.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/syscfg.h"
#include "platform/text.h"

namespace atactl {

// getsyscfg() of a formatted key.
[[gnu::format(printf, 1, 2)]] std::optional<std::string> get_syscfg(const char* format, ...);

// Empty when the setting is absent.
std::string setting_text(std::string_view key);

// A flag is on only when it is exactly "1".
bool setting_on(std::string_view key);

// A signed number in C notation (decimal, 0x hexadecimal, 0 octal), held within the range of int.
int to_number(std::string_view text);

// The fallback stands in for an absent or empty setting.
int setting_number(std::string_view key, int fallback = 0);

bool is_sip_endpoint();
bool is_sip_p2p();
bool is_h323_group_mode();
bool inband_dtmf();
bool pound_key_as_digit();
bool call_waiting_disabled();

// The first H.323 group, 1 to 8, that the port (from 1) belongs to; 0 for none.
int search_group_by_line(int port);

// The following take the line id, from 0.
bool fax_enable(int line_id);
std::optional<std::string> hot_line_enable(int line_id);
std::string get_prefix(int line_id);
std::string get_predial(int line_id);

// The key that holds the line's own number; empty when there is none. The H.323 line keys are
// counted from 0 by billing and from 1 by the keypad, so the caller names the one it means.
std::string phone_number_key(int line_id, int h323_line);

} // namespace atactl
