#include "net/rc4.h"

#include <numeric>

namespace sipua {

rc4_ctx rc4_setup(byte_view key) {
    rc4_ctx ctx;
    std::iota(ctx.state.begin(), ctx.state.end(), 0);
    uint8_t j = 0;
    for (size_t i = 0; i < ctx.state.size(); ++i) {
        j += ctx.state[i] + (key.empty() ? 0 : key[i % key.size()]);
        std::swap(ctx.state[i], ctx.state[j]);
    }
    return ctx;
}

void rc4_crypt(rc4_ctx& ctx, std::span<uint8_t> data) {
    auto& [x, y, state] = ctx;
    for (uint8_t& byte : data) {
        y += state[++x];
        std::swap(state[x], state[y]);
        byte ^= state[(state[x] + state[y]) % state.size()];
    }
}

bytes rc4_datagram(std::string_view key, byte_view datagram) {
    bytes result = to_bytes(datagram);
    rc4_ctx ctx = rc4_setup(as_bytes(key));
    rc4_crypt(ctx, result);
    return result;
}

} // namespace sipua
