#include "services/bill_record.h"

#include <algorithm>
#include <array>

namespace atactl {
namespace {

constexpr size_t digest_offset = 124;

// A text that fills its field has no terminator.
void put_field(byte_writer& out, std::string_view text, size_t size) {
    text = text.substr(0, size);
    out.put(text).zeros(size - text.size());
}

} // namespace

bytes encode_bill_record(const bill_record& record) {
    byte_writer out;
    out.le32(static_cast<uint32_t>(record.type)).le32(record.sequence).le32(record.line_id);
    put_field(out, record.source, 32);
    put_field(out, record.destination, 40);
    put_field(out, record.start_time, 20);
    put_field(out, record.duration, 20);
    out.put(MD5(out.data()));
    return out.zeros(bill_record_size - out.size()).take();
}

bill_receipt parse_bill_receipt(byte_view datagram) {
    std::array<uint8_t, bill_record_size> record{};
    std::ranges::copy(datagram.first(std::min(datagram.size(), record.size())), record.begin());
    byte_reader in(record);
    bill_receipt receipt;
    receipt.type = static_cast<bill_record_type>(in.le32());
    receipt.sequence = in.le32();
    std::ranges::copy(byte_view(record).subspan(digest_offset, receipt.digest.size()),
                      receipt.digest.begin());
    return receipt;
}

} // namespace atactl
