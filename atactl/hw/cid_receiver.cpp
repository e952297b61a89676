#include "hw/cid_receiver.h"

#include "hw/dsp.h"
#include "platform/debug_log.h"

namespace atactl {
namespace {

constexpr size_t longest_message = 256;

// A piece's flag. Anything higher ends the message without data.
constexpr int more_follows = 0;
constexpr int last_data = 1;

using receiver_mode = std::array<uint8_t, 6>;
constexpr receiver_mode first_start{1, 1, 0, 13, 1, 0};
constexpr receiver_mode stop{1, 0xFF, 0, 0, 0, 0};
constexpr receiver_mode restart{1, 0, 0, 13, 1, 0};

bool vpRcvCidEnable(cid_receiver& receiver, receiver_mode mode) {
    clean_cid_buf(receiver);
    return dsp_send(receiver.control, dsp_request::cid_receiver, mode);
}

void process_last_pack(cid_receiver& receiver) {
    vpRcvCidEnable(receiver, stop);
    pause_for(100ms);
    vpRcvCidEnable(receiver, restart);
}

void log_result(const received_cid& result) {
    for (const std::string& remark : result.remarks)
        ATA_LOG("%s", remark.c_str());
    if (const auto& caller = result.caller)
        ATA_LOG("num:%s name:%s data:%s", caller->number.c_str(), caller->name.c_str(),
                caller->date.c_str());
}

} // namespace

void clean_cid_buf(cid_receiver& receiver) {
    receiver.cid_string.clear();
}

bool start_cid_receiver(cid_receiver& receiver) {
    return vpRcvCidEnable(receiver, first_start);
}

received_cid vpDspEventRcvCid(cid_receiver& receiver, const dsp_message& piece) {
    bytes& collected = receiver.cid_string;
    if (piece.value <= last_data) {
        collected.insert(collected.end(), piece.data.begin(), piece.data.end());
        collected.resize(std::min(collected.size(), longest_message));
    }
    received_cid result;
    if (piece.value != more_follows) {
        result = vpCidParse(collected);
        log_result(result);
        process_last_pack(receiver);
    }
    start_timer(receiver.clean_up_timer);
    return result;
}

} // namespace atactl
