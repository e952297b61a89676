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
    void (*encrypt)(std::span<uint8_t> whole_units); // its own inverse, so both directions
};

constexpr et263_ops convert_16_ops{4, convert_16};
constexpr et263_ops convert_8_ops{2, convert_8};
constexpr et263_ops parity_exchange_16_ops{4, parity_exchange_16};
constexpr et263_ops parity_exchange_8_ops{2, parity_exchange_8};

struct et263_converter {
    const et263_ops* ops;
};

et263_converter create_et263_converter(int type) {
    switch (type) {
    case 2:
        return {&convert_8_ops};
    case 3:
        return {&parity_exchange_16_ops};
    case 4:
        return {&parity_exchange_8_ops};
    default:
        return {&convert_16_ops};
    }
}

} // namespace

bytes et263_crypt(int type, int depth, byte_view datagram) {
    const et263_converter encryptent = create_et263_converter(type);
    const et263_ops& ops = *encryptent.ops;
    const size_t reach = std::min<size_t>(datagram.size(), std::max(depth, 0));
    bytes result = to_bytes(datagram);
    ops.encrypt(std::span(result).first(reach - reach % ops.unit));
    return result;
}

} // namespace sipua
