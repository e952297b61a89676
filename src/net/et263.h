// The ET263 transform: the first bytes of a datagram in another order. It has no key and is its own
// inverse.
#pragma once

#include "platform/bytes.h"

namespace sipua {

// Reorders at most `depth` bytes. Types other than 2, 3 and 4 work as 1. A depth below the type's
// unit changes nothing.
bytes et263_crypt(int type, int depth, byte_view datagram);

} // namespace sipua
