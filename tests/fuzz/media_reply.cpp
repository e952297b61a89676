// The bytes that the media process sends back, as the replies to one request of each kind.
#include "check.h"
#include "media/mgcli.h"

using namespace sipua;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    decode_media_gateway_info({data, size});

    int ends[2];
    check(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0);
    const unique_fd process(ends[0]);
    check(::send(process.get(), data, size, MSG_DONTWAIT) == static_cast<ssize_t>(size));
    ::shutdown(process.get(), SHUT_WR);

    mgcli client;
    client.sessions[0] = mg_session{unique_fd(ends[1])};
    mgcli_open_channel(client, 0, {.channel_id = 1});
    mgcli_set_channel_info(client, 0, 1, {.channel_id = 1});
    mgcli_set_channel_enable(client, 0, 1, channel_enable::on);
    mgcli_set_session_attr(client, 0, "crypt", "N2C");
    mgcli_send_event(client, {.session = 0, .channel_id = 1});
    mgcli_close_channel(client, 0, 1);
    return 0;
}
