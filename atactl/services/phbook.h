// The phonebook file: a header and 200 slots of 256 bytes, each on the list of entries (newest
// first) or on the list of free slots. docs/services.md gives the layout.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace atactl {

constexpr int phonebook_capacity = 200;

struct phonebook_fields {
    std::string name{};
    std::string number{};
    std::string third{};
    std::string fourth{};
    std::string fifth{};
};

struct phonebook_item {
    bool in_use = false;
    int slot = 0;
    int next = 0; // 0 ends the list
    phonebook_fields fields{};
};

// Makes an empty phonebook unless a valid one is there. A damaged file is first renamed aside.
bool init_phonebook(const std::string& path, int entries);

// The 256 bytes of a slot; slot 0 is the header, and is read whatever it holds. Nothing for a slot
// above 200, or one that the file does not hold whole.
std::optional<std::string> get_item(const std::string& path, int slot);

// Entries are counted from 1, the oldest first. A list that comes back to a slot or leads out of
// the file between the newest entry and the one wanted fails the lookup.
std::optional<phonebook_item> find_by_index(const std::string& path, int index);

// Visits the entries one by one, the newest first, and returns the one at which the visitor says
// true. A slot on the list is visited whatever its flag says. A list that comes back to a slot, or
// leads out of the file, ends there: the entries ahead of the damage are still visited.
using item_test = std::function<bool(const phonebook_item&)>;
std::optional<phonebook_item> enum_phonebook(const std::string& path, const item_test& stop);

std::optional<phonebook_item> find_by_name(const std::string& path, std::string_view beginning);
std::optional<phonebook_item> find_by_number(const std::string& path, std::string_view number);
std::optional<phonebook_item> find_by_no(const std::string& path, int slot);

// The number is required, and stands in for a missing name. A field that is too long is refused.
bool add_item(const std::string& path, phonebook_fields fields);

// The fields that an edit replaces.
struct phonebook_changes {
    std::optional<std::string> name{};
    std::optional<std::string> number{};
    std::optional<std::string> third{};
    std::optional<std::string> fourth{};
    std::optional<std::string> fifth{};
};

bool edit_item(const std::string& path, int slot, const phonebook_changes& changes);
bool delete_by_no(const std::string& path, int slot);

} // namespace atactl
