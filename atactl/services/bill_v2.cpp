// Billing version 2: "ui/1.0" messages. Every client sends a keep-alive each 2 s, reports the start
// and the end of its calls, and obeys the server's actions.
#include <list>

#include "base/settings.h"
#include "platform/debug_log.h"
#include "services/bill.h"
#include "services/udp.h"
#include "services/uimsg.h"

namespace atactl {
namespace {

constexpr uint16_t server_port = 9849;
constexpr milliseconds keep_alive_interval = 2s;
constexpr milliseconds discovery_interval = 5s;
constexpr milliseconds resend_interval = 500ms;
constexpr int most_retries = 50;
constexpr int misses_that_drop_a_call = 3;

bill_sequence sequence;
int clients_created = 0;

// Where all keep-alives go, and the only host that is listened to.
std::optional<endpoint> svr_addr;

// A message that the server has yet to echo.
struct deamon {
    std::string text;
    int retries = most_retries;
    timer_handle timer;
};

class bill_v2_ops final : public bill_ops {
public:
    explicit bill_v2_ops(bill& client) : client_(client) {}

    // A server address that does not parse leaves the client silent until it is polled.
    void start() {
        const bool first = clients_created++ == 0;
        const std::string configured = setting_text("BILLING_SVR");
        if (configured.empty() && first) {
            sendDiscovery();
        } else if (configured.empty()) {
            keepAlive();
        } else if (const auto server = sock_aton(configured)) {
            svr_addr = client_.server = {server->ip, server_port};
            keepAlive();
        }
    }

    void poll() override { keepAlive(); }

    void connected(const std::string& dialled_number) override {
        sendConnectedEvent_v2(dialled_number);
    }

    void cdr(const call_record& call) override { sendCDREvent_v2(call); }

    void sendConnectedEvent_v2(const std::string& dialled_number) {
        if (client_.registration == bill_registration::none)
            return;
        ui_attributes attributes = identity();
        if (!dialled_number.empty())
            attributes.push_back({"dest_num", dialled_number});
        add_port_state(attributes);
        if (!send_until_echoed(pack_event("Connected", attributes)))
            ATA_LOG("Send start call: %m");
    }

    void sendCDREvent_v2(const call_record& call) {
        ui_attributes attributes = identity();
        attributes.insert(attributes.end(), {{"dest_num", call.destination},
                                             {"start_time", call.start_time},
                                             {"end_time", call.end_time},
                                             {"callid", call.call_id}});
        add_port_state(attributes);
        if (!send_until_echoed(pack_event("CDR", attributes)))
            ATA_LOG("Send end call: %m");
    }

    void bill_callback() override {
        std::array<uint8_t, longest_uimsg + 1> buffer{};
        const auto datagram = receive_whole(client_.socket.get(), buffer);
        if (!datagram)
            return;
        const std::string_view text = as_text(datagram->data);
        std::string invalid_line;
        const auto message = receive_and_parse_uimsg(text, &invalid_line);
        if (!invalid_line.empty())
            ATA_LOG("invalid attribute line: %s", invalid_line.c_str());
        if (!message)
            return;
        if (!is_from_server(*message, datagram->from)) {
            ATA_LOG("%s is not the billing server", endpoint_text(datagram->from).c_str());
            return;
        }
        client_.server = datagram->from;
        dispatch(*message, text);
    }

private:
    using deamon_list = std::list<deamon>;

    bool is_from_server(const uimsg& message, endpoint from) const {
        return svr_addr ? from.ip == svr_addr->ip
                        : discovery_timer_->armed && istarts_with(message.type, "Discovery");
    }

    void dispatch(const uimsg& message, std::string_view text) {
        const auto is = [&](const char* type) { return istarts_with(message.type, type); };
        if (is("Discovery")) {
            stop_timer(discovery_timer_);
            svr_addr = client_.server;
            keepAlive();
            return;
        }
        if (is("Connected") || is("CDR")) {
            msg_checksum(text);
        } else if (is("Action")) {
            for (const ui_attribute& action : message.attrs)
                process_action(action);
            send_ack(message);
        } else if (!is("KeepAlive")) {
            return;
        }
        client_.registration = bill_registration::answered_since_keep_alive;
    }

    ui_attributes identity() const {
        return {{"seqnum", std::to_string(sequence.next())},
                {"line_id", std::to_string(client_.port.line_id)},
                {"machine_id", client_.machine_id},
                {"src_num", client_.local_number}};
    }

    std::string state() const { return client_.permit ? client_.call_state : "FORBIDDEN"; }

    void add_port_state(ui_attributes& attributes) const {
        attributes.push_back({"state", state()});
        attributes.push_back({"hook", client_.port.off_hook() ? "off" : "on"});
    }

    // A client that has not heard from the server yet uses what another has found out.
    bool send_to_server(std::string_view text) const {
        const endpoint to = client_.server.port ? client_.server : svr_addr.value_or(endpoint{});
        return send_datagram(client_.socket.get(), as_bytes(text), to);
    }

    void drop_call() const {
        ATA_LOG("emit event: BillDropCall");
        client_.port.emit("BillDropCall");
    }

    void sendDiscovery() {
        const std::string text = pack_event("Discovery", identity());
        ATA_LOG("%s", text.c_str());
        if (!broadcast(client_.socket.get(), as_bytes(text), server_port))
            ATA_LOG("Send discovery error.");
        start_timer(discovery_timer_);
    }

    void keepAlive() {
        if (client_.registration == bill_registration::answered_since_keep_alive) {
            client_.registration = bill_registration::answered;
            missed_ = 0;
        } else {
            if (missed_ < misses_that_drop_a_call && ++missed_ == misses_that_drop_a_call)
                drop_call();
            client_.registration = bill_registration::none;
        }
        ui_attributes attributes = identity();
        add_port_state(attributes);
        attributes.push_back({"dest_num", client_.port.destination()});
        const std::string text = pack_event("KeepAlive", attributes);
        if (svr_addr && !send_datagram(client_.socket.get(), as_bytes(text), *svr_addr))
            ATA_LOG("Send start call: %m");
        start_timer(client_.timer);
    }

    bool send_until_echoed(const std::string& text) {
        const auto pending = pending_msgs_.emplace(pending_msgs_.end());
        pending->text = text;
        pending->timer = create_timer(resend_interval, [this, pending] { resend_msg(pending); });
        start_timer(pending->timer);
        ATA_LOG("%s", text.c_str());
        return send_to_server(text);
    }

    void resend_msg(deamon_list::iterator pending) {
        if (pending->retries == 0) {
            drop_call();
            client_.registration = bill_registration::none;
            deamon_destroy(pending);
            return;
        }
        if (!send_to_server(pending->text))
            ATA_LOG("resend msg: %m");
        --pending->retries;
        ATA_LOG("%s", pending->text.c_str());
        start_timer(pending->timer);
    }

    void deamon_destroy(deamon_list::iterator pending) {
        ATA_LOG("Destroy deamon!");
        pending_msgs_.erase(pending);
    }

    // The echo must equal the message, though a server may pad it with NUL bytes.
    void msg_checksum(std::string_view echo) {
        echo = echo.substr(0, echo.find_last_not_of('\0') + 1);
        const auto pending = std::ranges::find(pending_msgs_, echo, &deamon::text);
        if (pending != pending_msgs_.end())
            deamon_destroy(pending);
    }

    void process_action(const ui_attribute& action) {
        const auto says = [&](const char* word) { return istarts_with(action.value, word); };
        if (istarts_with(action.name, "call")) {
            const bool forbidden = says("deny") || says("forbid");
            if (forbidden || says("drop"))
                drop_call();
            if (forbidden)
                client_.permit = false;
            else if (says("permit") || says("allow"))
                client_.permit = true;
        } else if (iequals(action.name, "indication")) {
            client_.port.emit("BillIndication");
        } else if (istarts_with(action.name, "ring")) {
            client_.port.emit(iequals(action.value, "on") ? "BillRingOn" : "BillRingOff");
        }
    }

    void send_ack(const uimsg& message) const {
        if (!send_to_server(pack_ack(message, {{"machine_id", client_.machine_id},
                                               {"line_id", std::to_string(client_.port.line_id)},
                                               {"state", state()}})))
            ATA_LOG("send ack: %m");
    }

    bill& client_;
    int missed_ = 0;
    deamon_list pending_msgs_;
    timer_handle discovery_timer_ = create_timer(discovery_interval, [this] { sendDiscovery(); });
};

} // namespace

void bill_v2_create(bill& client) {
    sequence.add_client();
    client.timer = create_timer(keep_alive_interval, [&client] { client.ops->poll(); });
    auto ops = std::make_unique<bill_v2_ops>(client);
    ops->start();
    client.ops = std::move(ops);
}

} // namespace atactl
