#include "services/line_info.h"

#include "base/settings.h"
#include "platform/debug_log.h"
#include "services/udp.h"
#include "services/uimsg.h"

namespace atactl {
namespace {

constexpr uint16_t local_port = 8800;
constexpr uint16_t default_server_port = 9840;

struct reporter {
    unique_fd socket;
    endpoint server;
    uint32_t seqnum = 1;
};

std::optional<reporter> line_info;

} // namespace

void line_info_create() {
    const std::string setting = setting_text("LINE_INFO_SVR");
    if (setting.empty())
        return;
    reporter& info = line_info.emplace();
    info.socket = socket_init(local_port);
    if (!info.socket)
        ATA_LOG("listen sock failed!: %m");
    // A setting that does not parse leaves the server empty, and every report fails to go.
    if (const auto server = sock_aton(setting))
        info.server = {server->ip, server->port ? server->port : default_server_port};
}

void report_line_info(int line_id, const char* type, const cid_info& caller) {
    if (!line_info)
        return;
    const std::string report = pack_event("INFO", {{"seqnum", std::to_string(line_info->seqnum++)},
                                                   {"line_id", std::to_string(line_id + 1)},
                                                   {"type", type},
                                                   {"num", caller.number},
                                                   {"name", caller.name}});
    ATA_LOG("%s", report.c_str());
    if (!send_datagram(line_info->socket.get(), as_bytes(report), line_info->server))
        ATA_LOG("Send start call: %m");
}

} // namespace atactl
