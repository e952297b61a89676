#include "media/mgtrans.h"

#include <algorithm>

#include "kit/log.h"
#include "platform/text.h"

namespace sipua {

namespace {

template <typename Predicate>
mg_item* find_mg_item(Predicate matches) {
    const auto found = std::ranges::find_if(mg_map, matches);
    return found == mg_map.end() ? nullptr : &*found;
}

} // namespace

// clang-format off
std::array<mg_item, 5> mg_map = {{
    // SDP        media   payload bytes frames ms
    {"PCMU/8000", "ulaw", 0,      8,    0,     1},
    {"GSM/8000",  "gsm",  3,      33,   0,     20},
    {"G723/8000", "g723", 4,      24,   0,     30},
    {"PCMA/8000", "alaw", 8,      8,    0,     1},
    {"G729/8000", "g729", 18,     10,   0,     10},
}};
// clang-format on

mg_item* find_mg_item_by_mg(std::string_view name) {
    return find_mg_item([&](const mg_item& item) { return name.starts_with(item.mg_name); });
}

mg_item* find_mg_item_by_sdp(std::string_view name) {
    return find_mg_item([&](const mg_item& item) { return istarts_with(name, item.sdp_name); });
}

mg_item* find_mg_item_by_pt(int payload_type) {
    return find_mg_item([&](const mg_item& item) { return item.payload_type == payload_type; });
}

void mg_map_reset() {
    for (mg_item& item : mg_map)
        item.used = false;
}

void mg_map_print() {
    for (const mg_item& item : mg_map)
        LOG("%s\t%s\t%s\t%d", item.sdp_name, item.mg_name,
            item.full_name.empty() ? "(null)" : item.full_name.c_str(), item.used);
}

} // namespace sipua
