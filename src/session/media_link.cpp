#include "session/media_link.h"

#include "kit/log.h"
#include "model/phone.h"
#include "session/codecs.h"

namespace sipua {
namespace {

constexpr milliseconds reconnect_interval = 1s;

void line_connect_mg(line& ln);

void mg_trans_error(line& ln, ksock& link) {
    LOG("restart mg....");
    link.fd.reset();
    line_connect_mg(ln);
}

void mg_trans_recv(line& ln, ksock& link) {
    LOG_CHECKPOINT();
    const auto discarded = receive_datagram(link.fd.get(), gs_buffer);
    if (discarded ? discarded->data.empty() : errno != EAGAIN)
        mg_trans_error(ln, link);
}

// A session's slot would name another call's session on the new client.
void release_client(line& ln) {
    for (call* each : line_all_calls(ln))
        call_drop_media(*each);
    ln.mgcli.reset();
}

int line_connect_mg_timer(line& ln) {
    unique_fd link = create_mg_socket(ln.mg_address);
    if (!link) {
        LOG("mg connect error!");
        return timer_again;
    }
    release_client(ln);
    ln.mgcli = create_mgcli(ln.mg_address);
    if (!ln.mgcli) {
        LOG("mg client create error!");
        return timer_again;
    }
    line_media_init(ln, mgcli_getinfo(*ln.mgcli));
    ksock_register(app_of(ln).sockets, std::move(link),
                   {.read = [&ln](ksock& sock) { mg_trans_recv(ln, sock); },
                    .error = [&ln](ksock& sock) { mg_trans_error(ln, sock); }});
    return timer_done;
}

void line_connect_mg(line& ln) {
    ktimer_set(timers_of(ln), reconnect_interval, line_connect_mg_timer, ln);
}

} // namespace

void group_connect_mg(const group& grp) {
    for (line& ln : grp.lines)
        line_connect_mg(ln);
}

} // namespace sipua
