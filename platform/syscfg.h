// The configuration store: one flat table of named texts that all processes share.
// docs/platform.md describes its three files. A failure is logged here and reported as false.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

using syscfg_table = std::map<std::string, std::string, std::less<>>;

// The live value. An empty value differs from an absent key.
std::optional<std::string> getsyscfg(std::string_view key);

// Changes the live value, for every process at once.
bool setsyscfg(std::string_view key, std::string_view value);

// Has the platform put changed network settings into effect.
bool syscfg_apply();

// Makes the live settings last, except the published state: the keys that begin with '@'.
bool syscfg_save();

// Returns the live and the saved settings to the factory's, and keeps the published state.
bool syscfg_reset();

// All live settings; nothing when the store cannot be read.
std::optional<syscfg_table> syscfg_list();

// Whether the key holds a password or a cipher key, which is never shown or logged.
bool syscfg_is_secret(std::string_view key);
