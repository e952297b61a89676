// The C library's own name lookup. It blocks for as long as it likes, so it serves start-up only;
// everything else asks the resolver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sipua {

// The first IPv4 address of a host name or a dotted address.
std::optional<uint32_t> system_host_lookup(const std::string& host);

} // namespace sipua
