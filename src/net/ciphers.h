// The six signalling ciphers as the transport sees them: which one applies to a datagram, and where
// keys and tables come from. They disguise traffic and do not protect it (docs/nat-and-ciphers.md).
#pragma once

#include "net/avs.h"
#include "net/fast.h"
#include "net/n2c.h"
#include "net/vos.h"

namespace sipua {

struct cipher_settings {
    bool rc4 = false;
    bool fast = false;
    bool et263 = false;
    bool vos = false;
    bool avs = false;
    bool n2c = false;

    std::string rc4_key;
    int et263_type = 1;
    int et263_depth = 40;

    // Both must be set when `vos` is.
    vos_id_lookup vos_id_of;
    vos_password_lookup vos_password_of;

    // Filled by load_cipher_secrets.
    xtea_key fast_key{};
    avs_table Secret_Data{};
    n2c_ctx n2c_crypt;
};

// Reads the key and the tables of the ciphers that are on from the configuration store. A bad one
// is logged and gives false.
bool load_cipher_secrets(cipher_settings& ciphers);

// Applies the first cipher that is on, of: fast, RC4, ET263, VOS, avs, N2C. A datagram that the
// cipher cannot frame stays as it is.
bytes encipher_datagram(const cipher_settings& ciphers, byte_view datagram);

// Applies the first cipher that is on, of: ET263, VOS, avs, N2C, RC4, fast. What is no VOS, avs or
// N2C frame stays as it is; nothing means that the datagram is to be dropped.
std::optional<bytes> decipher_datagram(const cipher_settings& ciphers, byte_view received);

} // namespace sipua
