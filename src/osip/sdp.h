// A session description as a plain value, with the fields that we read or write.
// The library parses it; what it cannot hold here is dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sipua {

struct sdp_attr {
    std::string name;
    std::string value{};
};

struct sdp_stream {
    std::string kind; // "audio", "video", "image"
    uint16_t port = 0;
    std::string protocol;
    std::vector<std::string> payloads{};
    std::string address{}; // of its own "c=" line
    std::string key_type{};
    std::vector<sdp_attr> attributes{};
};

struct sdp {
    std::string origin_user;
    int64_t session_id = 0;
    int64_t version = 0;
    std::string origin_address;
    std::string name;
    std::string address; // of the session's "c=" line
    std::string time = "0 0";
    std::vector<sdp_stream> streams;
};

// The origin and the name are not read.
std::optional<sdp> parse_sdp(std::string_view text);

std::string sdp_text(const sdp& description);

bool is_kind(const sdp_stream& stream, std::string_view kind);

// The value of the first attribute with that name.
std::optional<std::string> find_attribute(const sdp_stream& stream, std::string_view name);

// An "rtpmap" attribute: "8 PCMA/8000".
struct rtpmap {
    int payload_type;
    std::string encoding;
};

std::vector<rtpmap> rtpmaps_of(const sdp_stream& stream);

} // namespace sipua
