// The 156-byte record of billing version 1, which the server acknowledges by echoing it.
#pragma once

#include <string>

#include "platform/md5.h"

namespace atactl {

constexpr size_t bill_record_size = 156;

enum class bill_record_type : uint32_t { discovery = 0, call = 2 };

struct bill_record {
    bill_record_type type = bill_record_type::discovery;
    uint32_t sequence = 0;
    uint32_t line_id = 0;
    std::string source{};
    std::string destination{};
    std::string start_time{};
    std::string duration{};
};

// Texts are cut to their fields.
bytes encode_bill_record(const bill_record& record);

// What an echo must have in common with the record that it answers.
struct bill_receipt {
    bill_record_type type{};
    uint32_t sequence = 0;
    md5_digest digest{};

    bool operator==(const bill_receipt&) const = default;
};

// Read as if into a zeroed record: a shorter datagram has zeros for what it lacks, and what follows
// a record is not looked at.
bill_receipt parse_bill_receipt(byte_view datagram);

} // namespace atactl
