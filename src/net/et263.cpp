#include "net/et263.h"

namespace sipua {
namespace {

void convert_8(std::span<uint8_t> span) {
    std::ranges::reverse(span);
}

void parity_exchange_8(std::span<uint8_t> span) {
    for (size_t i = 0; i < span.size(); i += 2)
        std::swap(span[i], span[i + 1]);
}

// Reverses the order of the 16-bit units.
void convert_16(std::span<uint8_t> span) {
    convert_8(span);
    parity_exchange_8(span);
}

void parity_exchange_16(std::span<uint8_t> span) {
    for (size_t i = 0; i < span.size(); i += 4)
        convert_16(span.subspan(i, 4));
}

struct et263_ops {
    size_t unit;
    void (*transform)(std::span<uint8_t> whole_units);
};

et263_ops ops_of(int type) {
    switch (type) {
    case 2:
        return {2, convert_8};
    case 3:
        return {4, parity_exchange_16};
    case 4:
        return {2, parity_exchange_8};
    default:
        return {4, convert_16};
    }
}

} // namespace

bytes et263_crypt(int type, int depth, byte_view datagram) {
    const et263_ops ops = ops_of(type);
    const size_t reach = std::min<size_t>(datagram.size(), std::max(depth, 0));
    bytes result = to_bytes(datagram);
    ops.transform(std::span(result).first(reach - reach % ops.unit));
    return result;
}

} // namespace sipua
