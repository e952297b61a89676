// Billing version 1: a discovery is broadcast every 5 s, and the port may dial for as long as a
// server echoes them. A call is reported when it has ended.
#include <list>

#include "platform/debug_log.h"
#include "services/bill.h"
#include "services/bill_record.h"
#include "services/udp.h"

namespace atactl {
namespace {

constexpr uint16_t server_port = 9848;
constexpr milliseconds discovery_interval = 5s;
constexpr milliseconds echo_time = 2s;
constexpr int most_retries = 50;

bill_sequence sequence;

struct unacknowledged_call {
    bytes record;
    std::string description;
    int retries = most_retries;
    timer_handle resend_timer;
};

void log_mismatch(const bill_receipt& sent, const bill_receipt& echo) {
    if (echo.type != sent.type)
        ATA_LOG("The ACK isn't %d ACK: %x", static_cast<int>(sent.type),
                static_cast<unsigned>(echo.type));
    else if (echo.sequence != sent.sequence)
        ATA_LOG("sequence number error! send=%x reveive=%x", sent.sequence, echo.sequence);
    else
        ATA_LOG("Checksum error!");
}

class bill_v1_ops final : public bill_ops {
public:
    explicit bill_v1_ops(bill& client) : client_(client) {}

    void poll() override {
        start_timer(client_.timer);
        sendDiscovery();
    }

    void connected(const std::string&) override {}

    void cdr(const call_record& call) override { sendCDREvent_v1(call); }

    void sendCDREvent_v1(const call_record& call) {
        bill_record record = next_record(bill_record_type::call);
        record.destination = call.destination;
        record.start_time = call.start_time;
        record.duration = call.duration;

        const auto pending = calls_.emplace(calls_.end());
        pending->record = encode_bill_record(record);
        pending->description = call.destination + " " + call.start_time + " " + call.duration;
        pending->resend_timer = create_timer(echo_time, [this, pending] { on_no_echo(pending); });
        start_timer(pending->resend_timer);
        if (!send_to_server(*pending))
            ATA_LOG("Send end call: %m");
    }

    void bill_callback() override {
        std::array<uint8_t, bill_record_size> buffer{};
        const auto datagram = receive_logged(client_.socket.get(), buffer);
        if (!datagram)
            return;
        if (msg_checksum(parse_bill_receipt(datagram->data))) {
            client_.server = datagram->from;
        } else if (datagram->from.ip == client_.server.ip && !calls_.empty()) {
            // The server got something wrong. A stranger must not be able to use up the retries.
            resend_msg(calls_.back());
        }
    }

private:
    using call_list = std::list<unacknowledged_call>;

    bill_record next_record(bill_record_type type) const {
        return {type, static_cast<uint32_t>(sequence.next()),
                static_cast<uint32_t>(client_.port.line_id), client_.local_number};
    }

    void sendDiscovery() {
        discovery_ = encode_bill_record(next_record(bill_record_type::discovery));
        if (!broadcast(client_.socket.get(), discovery_, server_port))
            ATA_LOG("Send discovery error.");
        start_timer(discovery_echo_timer_);
    }

    // Whether the echo answers the last discovery or a call record, which is then settled.
    bool msg_checksum(const bill_receipt& echo) {
        if (parse_bill_receipt(discovery_) == echo) {
            stop_timer(discovery_echo_timer_);
            client_.registration = bill_registration::answered;
            return true;
        }
        if (calls_.remove_if([&](auto& call) { return parse_bill_receipt(call.record) == echo; }))
            return true;
        const bool about_call = !calls_.empty() && echo.type != bill_record_type::discovery;
        log_mismatch(parse_bill_receipt(about_call ? calls_.back().record : discovery_), echo);
        return false;
    }

    bool send_to_server(const unacknowledged_call& call) const {
        return send_datagram(client_.socket.get(), call.record, client_.server);
    }

    // A send that fails uses no retry, so a record outlasts a network that is down.
    void resend_msg(unacknowledged_call& call) const {
        if (call.retries == 0)
            return;
        if (send_to_server(call))
            --call.retries;
        else
            ATA_LOG("resend msg: %m");
    }

    void on_no_echo(call_list::iterator call) {
        if (call->retries == 0) {
            ATA_LOG("call record lost: line%d %s", client_.port.line_id, call->description.c_str());
            calls_.erase(call);
            return;
        }
        resend_msg(*call);
        start_timer(call->resend_timer);
    }

    bill& client_;
    bytes discovery_;
    call_list calls_;
    timer_handle discovery_echo_timer_ =
        create_timer(echo_time, [this] { client_.registration = bill_registration::none; });
};

} // namespace

void bill_v1_create(bill& client) {
    sequence.add_client();
    client.ops = std::make_unique<bill_v1_ops>(client);
    client.timer = create_timer(discovery_interval, [&client] { client.ops->poll(); });
    client.ops->poll();
}

} // namespace atactl
