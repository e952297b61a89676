#include "net/host_lookup.h"

#include <netdb.h>

#include "kit/log.h"
#include "platform/bytes.h"

namespace sipua {

std::optional<uint32_t> system_host_lookup(const std::string& host) {
    log_flush(); // the system's lookup may wait for its name servers
    const hostent* entry = host.empty() ? nullptr : ::gethostbyname(host.c_str());
    if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list[0])
        return std::nullopt;
    return byte_reader(as_bytes({entry->h_addr_list[0], sizeof(in_addr)})).be32();
}

} // namespace sipua
