// Caller ID on the wire (Telcordia GR-30): building a message, its serial bits and the DSP's FSK
// frames, and reading the single and the multiple data message format.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace atactl {

struct cid_info {
    static constexpr size_t longest_date = 31;
    static constexpr size_t longest_text = 63;

    std::string date; // MMDDhhmm
    std::string number;
    std::string name;
};

// The message in the multiple data format, with its checksum; nothing when it would be too long.
std::optional<bytes> vpCidInit(const cid_info& caller);

// The bits on the line: channel seizure if wanted, marks, the message, and marks again.
std::vector<bool> vpCidGenerate(byte_view message, bool seizure);

std::vector<bytes> fsk_frames(const std::vector<bool>& bits);

struct received_cid {
    std::optional<cid_info> caller;
    bool multiple_format = false;
    std::vector<std::string> remarks; // for the log
};

// A bad checksum is only remarked on: a caller with a doubtful digit is better than none.
received_cid vpCidParse(byte_view message);
received_cid sdmf_parser(byte_view message);
received_cid mdmf_parser(byte_view message);

} // namespace atactl
