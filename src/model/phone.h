// The two roots. The application object owns the timers, the sockets, the resolver and the phone;
// the phone owns the SIP stack, the groups, and all that the transport remembers.
#pragma once

#include <regex.h>

#include "kit/ktimer.h"
#include "model/group.h"
#include "net/ciphers.h"
#include "net/relay.h"
#include "net/resolver.h"
#include "net/stun.h"
#include "osip/stack.h"

namespace sipua {

struct app;

// What tells one INVITE of a call from another, and ties its responses, ACK and CANCEL to it.
struct invite_key {
    std::string call_id;
    std::string from_tag;
    std::string to_tag;
    uint32_t cseq = 0;

    bool operator==(const invite_key&) const = default;
};

// A 180 or a 2xx that we repeat until it is acknowledged.
struct resend_msg {
    phone& owner;
    invite_key key;
    int status;
    std::string text;
    host_port destination;
    time_point deadline;
};

// An INVITE that we have answered or an ACK that we have sent, kept to deal with the peer's
// repeats.
struct rerecv_msg {
    phone& owner;
    bool is_ack;
    invite_key key;
    std::string text;
    host_port destination; // of an ACK
};

struct phone : obj_header {
    static constexpr std::string_view type = "phone";
    explicit phone(obj_header& owner) : obj_header(type, &owner) {}

    sip_stack stack;
    klist<ended_transaction> finished; // one is freed in each pass of the main loop
    klist<group> groups;

    // Texts that are not configured are empty.
    std::string registrar;
    std::string home_domain;
    std::string proxy;
    std::string outbound_proxy;
    std::string stun_server;
    std::string user_agent;
    bool mwi = false;
    int forbidden_count = 0; // 403s to any REGISTER since a line was last told

    endpoint server_address; // the server towards which the local address was found
    endpoint local_address;
    uint16_t sip_port = default_sip_port;
    std::string client_address; // "host[:port]" in Via and Contact: where others reach us
    int sock = -1;

    std::optional<sipua::relay> relay;
    cipher_settings ciphers;
    stun_client stun;
    bool g_stun_ok = false; // a Binding Response has come
    regex_t spam_pattern{};
    handle<regex_t, regfree> gt_regex; // spam_pattern, once it has been compiled
    time_point last_traffic = monotonic_now();

    klist<resend_msg> resend_list;
    klist<rerecv_msg> rerecv_list;
};

struct app : obj_header {
    static constexpr std::string_view type = "app";
    app() : obj_header(type, nullptr) {}

    ktimer timers;
    ksock_registry sockets;
    sipua::resolver resolver{sockets};
    sipua::phone phone{*this}; // last, so that it ends first
};

inline app& app_of(const obj_header& member) {
    return owner_of<app>(member);
}

inline phone& phone_of(const obj_header& member) {
    return app_of(member).phone;
}

inline ktimer& timers_of(const obj_header& member) {
    return app_of(member).timers;
}

} // namespace sipua
