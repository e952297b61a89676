#include "control/link_socket.h"

#include <fcntl.h>

#include "control/commands.h"
#include "kit/log.h"
#include "model/phone.h"
#include "platform/files.h"

namespace sipua {
namespace {

constexpr milliseconds wait_for_room = 20ms;

int resume_sending(ksock& sock) {
    sock.held_back = false;
    return timer_done;
}

void ui_trans_send(line& ln, ksock& sock) {
    const send_buf* message = klist_first(sock.send_queue);
    if (!message)
        return;
    const std::string text(as_text(message->data));
    if (gi_old_ui == ui_dialect::ccp)
        LOG("send msg to ui socket=%d addr:%s\n%s\n", ln.ui_sock, ln.ui_address.c_str(),
            text.c_str());
    else
        LOG("send msg:%s to ui socket=%d addr:%s", text.c_str(), ln.ui_sock, ln.ui_address.c_str());
    if (!send_datagram(sock.fd.get(), message->data, message->to)) {
        // The controller pauses now and then, and poll cannot tell when it has room again.
        if (errno == EAGAIN) {
            sock.held_back = true;
            ktimer_set(timers_of(ln), wait_for_room, resume_sending, sock);
            return;
        }
        LOG("send error:%m");
    }
    klist_pop(sock.send_queue);
}

void ui_trans_recv(line& ln, const ksock& sock) {
    const auto datagram = receive_datagram(sock.fd.get(), gs_buffer);
    if (!datagram)
        return;
    const std::string text(as_text(datagram->data));
    LOG("receive %zu bytes from UI socket=%d addr=%s: %s\n", text.size(), ln.ui_sock,
        ln.ui_address.c_str(), text.c_str());
    line_process_command(ln, text);
}

// On UDP a controller that is away leaves an error on the socket, which only reading clears:
// left alone, it would wake every poll at once.
void ui_trans_error(line& ln, const ksock& sock) {
    ui_trans_recv(ln, sock);
}

unique_fd create_ui_socket(line& ln) {
    const auto remote = parse_sockaddr_in(ln.ui_address);
    unique_fd fd = open_socket(remote ? AF_INET : AF_UNIX, SOCK_DGRAM);
    if (!fd) {
        LOG("socket create error:%m");
        return {};
    }
    if (remote) {
        if (connect_socket(fd.get(), *remote))
            return fd;
        LOG("connect error:%m");
        return {};
    }
    LOG("create socket %d with %s", fd.get(), ln.ui_local_path.c_str());
    const auto peer = unix_address(ln.ui_address);
    if (!peer || !bind_path(fd.get(), ln.ui_local_path)) {
        LOG("socket bind error:%m");
        return {};
    }
    ln.ui_peer = *peer;
    return fd;
}

std::string_view greeting() {
    return gi_old_ui == ui_dialect::standard ? "RSIP"
           : gi_old_ui == ui_dialect::ccp    ? "STATE CCP/1.0\nphone-state: START-IN-PROGRESS\n"
                                             : "";
}

void connect_socket_link(line& ln) {
    unique_fd fd = create_ui_socket(ln);
    if (!fd) {
        LOG("socket create error!");
        return;
    }
    if (!greeting().empty())
        send_datagram(fd.get(), as_bytes(greeting()), ln.ui_peer);
    ln.ui_sock = ksock_register(app_of(ln).sockets, std::move(fd),
                                {.write = [&ln](ksock& sock) { ui_trans_send(ln, sock); },
                                 .read = [&ln](ksock& sock) { ui_trans_recv(ln, sock); },
                                 .error = [&ln](ksock& sock) { ui_trans_error(ln, sock); }});
}

void console_write(ksock& output) {
    if (const auto message = klist_pop(output.send_queue)) {
        const std::string text(before(as_text(message->data), '\0'));
        // After what the callbacks before ours have logged in this round, as it was made.
        log_flush();
        write_all(output.fd.get(), "\x1b[1;36m" + text + "\n\x1b[m");
    }
}

void console_gone(line& ln, ksock& output) {
    output.fd.reset();
    ln.ui_sock = -1;
}

void console_read(line& ln, ksock& input, std::string& typed) {
    const ssize_t size = ::read(input.fd.get(), gs_buffer.data(), gs_buffer.size());
    if (size < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (size > 0)
        typed += as_text(std::span(gs_buffer).first(size));
    else
        input.fd.reset();
    if (!typed.empty() && !contains(typed, "\n") && (!input.fd || typed.size() >= gs_buffer.size()))
        typed += '\n';
    for (size_t end; (end = typed.find('\n')) != std::string::npos; typed.erase(0, end + 1))
        line_process_command(ln, typed.substr(0, end + 1));
}

unique_fd copy_of(int fd) {
    return unique_fd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

// Input and output apart, since a pipe on standard input never becomes writable.
void connect_console(line& ln) {
    ksock_registry& sockets = app_of(ln).sockets;
    const auto read = [&ln, typed = std::make_shared<std::string>()](ksock& input) {
        console_read(ln, input, *typed);
    };
    ksock_register(sockets, copy_of(STDIN_FILENO), {.read = read, .error = read});
    ln.ui_sock = ksock_register(
        sockets, copy_of(STDOUT_FILENO),
        {.write = console_write, .error = [&ln](ksock& output) { console_gone(ln, output); }});
}

void line_connect_ui(line& ln) {
    LOG_CHECKPOINT();
    if (ln.ui_address.empty())
        connect_console(ln);
    else
        connect_socket_link(ln);
}

} // namespace

void group_connect_ui(const group& grp) {
    for (line& ln : grp.lines)
        line_connect_ui(ln);
}

} // namespace sipua
