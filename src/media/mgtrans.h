// The table that joins the codec names of SDP, those of the media process, and RTP payload types.
// A codec that is not in it never appears in our SDP.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace sipua {

struct mg_item {
    const char* sdp_name; // as in an rtpmap
    const char* mg_name;  // how the media process's names for it begin
    uint8_t payload_type;
    uint16_t frame_bytes;
    uint16_t frames_per_packet; // when the SDP gives no ptime
    uint16_t frame_ms;

    // Set by whoever builds a codec set.
    std::string full_name{}; // the media process's name that matched last; empty until one has
    bool used = false;       // already in the set being built
};

extern std::array<mg_item, 5> mg_map;

// The row whose name the given one begins with: "g729ab" finds "g729", "pcmu/8000/1" "PCMU/8000".
mg_item* find_mg_item_by_mg(std::string_view name);
mg_item* find_mg_item_by_sdp(std::string_view name);

mg_item* find_mg_item_by_pt(int payload_type);

// Clears the used marks. The full names stay.
void mg_map_reset();

void mg_map_print();

} // namespace sipua
