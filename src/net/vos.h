// The frame of VOS2000 softswitches: a header, the local number in the clear, and the datagram
// under RC4 with that number's password.
#pragma once

#include <functional>
#include <optional>

#include "platform/bytes.h"

namespace sipua {

// The local number that a SIP datagram belongs to; empty when there is none.
using vos_id_lookup = std::function<std::string(std::string_view datagram)>;
using vos_password_lookup = std::function<std::optional<std::string>(std::string_view id)>;

// The frame; nothing when the datagram belongs to no local number.
std::optional<bytes> vos_encrypt(byte_view datagram, const vos_id_lookup& id_of,
                                 const vos_password_lookup& password_of);

// The datagram; nothing unless this is a whole frame for a local number.
std::optional<bytes> vos_decrypt(byte_view frame, const vos_password_lookup& password_of);

} // namespace sipua
