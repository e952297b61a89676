#include "signalling/transport.h"

#include <fcntl.h>
#include <netinet/in.h>

#include "kit/log.h"
#include "model/search.h"
#include "osip/wire.h"
#include "signalling/keepalive.h"
#include "signalling/resend.h"
#include "signalling/transactions.h"

namespace sipua {
namespace {

constexpr int signalling_priority = 6;
constexpr size_t longest_vos_id = 127;

std::string get_vos_id_by_msg(std::string_view datagram) {
    const sip_event event = parse_sip_datagram(datagram);
    if (!event) {
        LOG_FAILED();
        return "";
    }
    const osip_message_t& message = *event->sip;
    return cut(user_of(message.status_code ? message.to : message.from), longest_vos_id);
}

std::optional<std::string> get_vos_passwd_by_id(const phone& ph, std::string_view id) {
    const alias* account = phone_search_alias_by_number(ph, id);
    if (!account) {
        LOG("no group matched!");
        return std::nullopt;
    }
    return get_contact_by_dial_digits(*account, id).password;
}

void set_option(int fd, int level, int option, int value) {
    ::setsockopt(fd, level, option, &value, sizeof value);
}

unique_fd open_own_socket(const phone& ph) {
    unique_fd fd = open_socket(AF_INET, SOCK_DGRAM);
    if (!fd) {
        LOG("socket create error:%m");
        return {};
    }
    transport_set_priority(fd.get());
    LOG("%s", endpoint_text(ph.local_address).c_str());
    if (!bind_socket(fd.get(), ph.local_address)) {
        LOG("socket bind error:%m");
        return {};
    }
    return fd;
}

unique_fd adopt_relay_socket(phone& ph, relay& through) {
    ph.local_address = relay_getsockname(through).value_or(ph.local_address);
    ph.sip_port = ph.local_address.port;
    ph.client_address = endpoint_text(ph.local_address);
    return unique_fd(::fcntl(relay_get_sock(through), F_DUPFD_CLOEXEC, 0));
}

// These two leave the reason of a failure in errno.

std::optional<size_t> send_out(phone& ph, int fd, const send_buf& datagram) {
    if (!ph.relay) {
        const bytes sent = encipher_datagram(ph.ciphers, datagram.data);
        return send_datagram(fd, sent, datagram.to) ? std::optional(sent.size()) : std::nullopt;
    }
    if (relay_sendto(*ph.relay, datagram.data, datagram.to.to_endpoint()))
        return datagram.data.size();
    errno = relay_get_last_error(*ph.relay);
    return std::nullopt;
}

std::optional<received_datagram> take_in(phone& ph, int fd) {
    if (!ph.relay)
        return receive_datagram(fd, gs_buffer);
    const auto datagram = relay_recvfrom(*ph.relay, gs_buffer);
    errno = relay_get_last_error(*ph.relay);
    return datagram;
}

void transport_send(phone& ph, ksock& sock) {
    const auto datagram = klist_pop(sock.send_queue);
    if (!datagram)
        return;
    if (const auto sent = send_out(ph, sock.fd.get(), *datagram)) {
        LOG("send %zu bytes", *sent);
        if (!gi_is_stun)
            phone_keepalive(ph);
    } else if (errno != EAGAIN) {
        LOG("send error:%m");
    }
}

void transport_recv(phone& ph, const ksock& sock) {
    if (const auto datagram = take_in(ph, sock.fd.get())) {
        LOG("recv %zu bytes from:%s", datagram->data.size(), endpoint_text(datagram->from).c_str());
        transport_process(ph, datagram->data);
    } else if (errno != EAGAIN) {
        LOG("recv error:%m");
    }
}

bool transport_spam_filter(const phone& ph, const std::string& text) {
    if (!gi_spam_filter || !ph.gt_regex) {
        LOG("no need to check spam!");
        return false;
    }
    if (::regexec(ph.gt_regex.get(), text.c_str(), 0, nullptr, 0) != 0)
        return false;
    LOG("msg match spam pattern!");
    return true;
}

void process_sip(phone& ph, const std::string& text) {
    LOG("RAW packet=\n%s\n", text.c_str());
    sip_event event = parse_sip_datagram(text);
    if (!event)
        return;
    LOG("Receive a Message:\n%s", message_text(*event->sip).c_str());
    if (transport_resend_filter(ph, *event->sip)) {
        LOG("resend message filtered!");
        return;
    }
    if (transport_rerecv_filter(ph, *event->sip)) {
        LOG("rerecv message filtered!");
        return;
    }
    event = deliver_to_transaction(*ph.stack, std::move(event));
    if (!event)
        return;
    LOG("no transaction found! type = %d", event->type);
    if (event->sip->status_code == 0) {
        LOG("new transaction!");
        phone_accept_request(ph, std::move(event));
    }
}

} // namespace

void transport_set_priority(int fd) {
    set_option(fd, SOL_SOCKET, SO_PRIORITY, signalling_priority);
}

bool transport_init_ciphers(phone& ph) {
    cipher_settings& ciphers = ph.ciphers;
    ciphers.rc4 = gi_rc4_crypt;
    ciphers.rc4_key = gs_rc4_key;
    ciphers.fast = gi_fast_crypt;
    ciphers.et263 = gi_et263_crypt;
    ciphers.et263_type = gi_et263_crypt_t;
    ciphers.et263_depth = gi_et263_crypt_l;
    ciphers.avs = gi_avs_crypt;
    ciphers.n2c = gi_n2c_crypt;
    ciphers.vos = gi_vos_crypt;
    ciphers.vos_id_of = get_vos_id_by_msg;
    ciphers.vos_password_of = [&ph](std::string_view id) { return get_vos_passwd_by_id(ph, id); };
    return load_cipher_secrets(ciphers);
}

void transport_compile_spam_pattern(phone& ph) {
    if (!gi_spam_filter)
        return;
    if (::regcomp(&ph.spam_pattern, gs_spam_pattern, REG_EXTENDED | REG_NOSUB) == 0) {
        ph.gt_regex.reset(&ph.spam_pattern);
        return;
    }
    LOG("compile spam pattern error");
    gi_spam_filter = false;
}

bool transport_open(phone& ph) {
    unique_fd fd = ph.relay ? adopt_relay_socket(ph, *ph.relay) : open_own_socket(ph);
    if (!fd)
        return false;
    if (gi_tos != 0)
        set_option(fd.get(), IPPROTO_IP, IP_TOS, gi_tos);
    ph.sock = ksock_register(app_of(ph).sockets, std::move(fd),
                             {.write = [&ph](ksock& sock) { transport_send(ph, sock); },
                              .read = [&ph](ksock& sock) { transport_recv(ph, sock); }});
    return true;
}

bool transport_sendto(phone& ph, std::string_view datagram, const host_port& to) {
    app& root = app_of(ph);
    const auto ip = parse_ipv4(to.host);
    if (!ip)
        return ksock_dns_sendto(root.resolver, ph.sock, as_bytes(datagram), to);
    return ksock_sendto(root.sockets, ph.sock, as_bytes(datagram), endpoint{*ip, to.port});
}

bool msg_send(phone& ph, std::string_view datagram, const host_port& to) {
    if (parse_ipv4(to.host))
        LOG("%s:%d", to.host.c_str(), to.port);
    return transport_sendto(ph, datagram, to);
}

void transport_process(phone& ph, byte_view received) {
    const auto datagram = decipher_datagram(ph.ciphers, received);
    if (!datagram)
        return;
    const std::string text(as_text(*datagram));
    if (transport_spam_filter(ph, text)) {
        LOG("message filtered by spam filter!");
        return;
    }
    phone_keepalive(ph);
    if (transport_stun_filter(ph, *datagram))
        LOG("recv stun msg filtered!");
    else
        process_sip(ph, text);
}

} // namespace sipua
