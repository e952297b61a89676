#include "services/bill.h"

#include "base/settings.h"
#include "hw/gpio.h"
#include "platform/debug_log.h"
#include "platform/random.h"
#include "services/udp.h"

namespace atactl {
namespace {

constexpr uint16_t first_local_port = 8848;
constexpr size_t longest_number = 31;

void get_local_phone_number(bill& client) {
    const int line_id = client.port.line_id;
    client.local_number = cut(setting_text(phone_number_key(line_id, line_id)), longest_number);
    ATA_LOG("line%d %s", line_id, client.local_number.c_str());
}

} // namespace

std::unique_ptr<bill> bill_create(billed_port port) {
    if (!setting_on("BILLING_SUPPORT"))
        return nullptr;
    auto client = std::make_unique<bill>();
    client->port = std::move(port);
    get_local_phone_number(*client);
    client->machine_id = gen_machine_id().value_or("");
    ATA_LOG("machine_id: %s", client->machine_id.c_str());

    const bool version_2 = getsyscfg("BILLING_VERSION") == "2";
    client->socket = socket_init(first_local_port + client->port.line_id);
    if (!client->socket) {
        if (version_2)
            ATA_LOG("listen sock failed!: %m");
        else
            ATA_LOG("listen sock failed!");
        return nullptr;
    }
    register_sock(client->socket.get(), [self = client.get()] { self->ops->bill_callback(); });
    if (version_2)
        bill_v2_create(*client);
    else
        bill_v1_create(*client);
    return client;
}

bool bill_dial_enable(const bill* client) {
    if (!client)
        return true;
    ATA_LOG("bill->registration=%d bill->permit=%d", static_cast<int>(client->registration),
            client->permit);
    return client->registration != bill_registration::none && client->permit;
}

void bill_poll(bill* client) {
    if (client)
        client->ops->poll();
}

void bill_set_call_state(bill* client, const char* state) {
    if (client)
        client->call_state = state;
}

void bill_sequence::add_client() {
    if (counter_ != 0)
        counter_ = random_u32();
}

int bill_sequence::next() {
    return static_cast<int>(counter_++);
}

} // namespace atactl
