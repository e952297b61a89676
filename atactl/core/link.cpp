#include "core/link.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "base/local_time.h"
#include "base/settings.h"
#include "core/link_codec.h"
#include "core/registry.h"
#include "hw/dtmf.h"
#include "hw/front_panel.h"
#include "platform/debug_log.h"
#include "platform/paths.h"
#include "platform/random.h"

namespace atactl {
namespace {

constexpr size_t receive_size = 1024;
constexpr int send_attempts = 6;

constexpr milliseconds ringing_blink = 50ms;
constexpr milliseconds unregistered_blink = 100ms;
constexpr milliseconds slow_blink = 1000ms;

// The lines that become events. The rest of the line is the event's argument.
constexpr struct {
    std::string_view prefix;
    const char* event;
} COMMAND[] = {
    {"dl", "IPPINFO_DL_TONE"},  {"wt", "IPPINFO_WT_TONE"},
    {"bz", "IPPINFO_BZ_TONE"},  {"rg", "IPPINFO_RG"},
    {"ss", "IPPINFO_SS"},       {"hd", "IPPINFO_HD"},
    {"hu", "IPPINFO_HU"},       {"ci", "IPPINFO_CI"},
    {"SCRI", "IPPINFO_SCRI"},   {"callstate", "IPPINFO_CSTATE"},
    {"idle", "IPPINFO_IDLE"},   {"FAIL", "IPPINFO_RSIP"},
    {"music", "IPPINFO_MUSIC"}, {"dial", "IPPINFO_DIAL"},
};

std::string_view from(std::string_view line, size_t position) {
    return line.substr(std::min(position, line.size()));
}

template <typename Process>
void process_lines(byte_view data, Process process) {
    const link_lines received = split_link_lines(as_text(data));
    if (received.overflows > 0)
        ATA_FAILED();
    for (const std::string& line : received.lines)
        process(line);
}

// Anything but a FIFO would be readable for ever.
unique_fd open_fifo(const std::string& path) {
    unique_fd reader(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (reader && (::fstat(reader.get(), &status) != 0 || !S_ISFIFO(status.st_mode))) {
        errno = EINVAL;
        reader.reset();
    }
    return reader;
}

void publish_status(const fxs_channel& channel, const char* status) {
    setsyscfg(strfmt("STATUS_LINE%d", channel.line_id), status);
}

void handle_SVRD_info(fxs_channel& channel) {
    channel.registered = true;
    set_watchdog_state(true);
    publish_status(channel, "LOGIN");
    led* lamp = channel.line_led.get();
    if (!lamp)
        return;
    if (lamp->mode == led_mode::blinking_until_registered) {
        sync_all_leds();
        stop_led_blinking(lamp);
    } else {
        lamp->period = slow_blink;
        sync_all_leds();
    }
}

void handle_RSIP_info(fxs_channel& channel) {
    set_watchdog_state(false);
    mark_unregistered(channel, "LOGOUT");
}

// gettime() takes 0 for the present, so a call that never started is dated a second before 1970.
std::string record_time(int64_t time) {
    return gettime(time == 0 ? -1 : time);
}

call_record describe_call(const link_cdr& record) {
    const uint32_t length = record.duration;
    return {record.number, record_time(record.start), record_time(int64_t{record.start} + length),
            strfmt("%02u:%02u:%02u", length / 3600, length / 60 % 60, length % 60),
            record.call_id.empty() ? std::to_string(random_u32() >> 1) : record.call_id};
}

void handle_cdr_info(fxs_channel& channel, std::string_view text) {
    ATA_LOG("%s", std::string(text).c_str());
    if (std::exchange(channel.connected, false))
        vpdsp_loopstat_set(channel.audio, loop_state::active);
    const auto record = parse_cdr(text);
    if (!record)
        return;
    const call_record call = describe_call(*record);
    ATA_LOG("name:[%s] num:[%s] start_time:%s end_time:%s duration:%s\n", record->name.c_str(),
            record->number.c_str(), call.start_time.c_str(), call.end_time.c_str(),
            call.duration.c_str());
    bill_set_call_state(channel.billing.get(), "IDLE");
    if (channel.billing && !record->incoming) {
        channel.billing->ops->cdr(call);
        start_timer(channel.billing->timer);
    } else if (record->duration == 0) {
        channel.missed_call = record->number;
    }
}

void handle_dtmf_info(fxs_channel& channel, std::string_view text) {
    if (const auto key = parse_dtmf(text))
        dsp_play_dtmf(channel.audio, *key);
}

void handle_mwi(fxs_channel& channel, bool waiting) {
    led* lamp = channel.message_led.get();
    if (waiting) {
        make_led_blinking(lamp, slow_blink);
        return;
    }
    // Stopping alone would leave it lit for good, every other time.
    stop_led_blinking(lamp);
    led_event(lamp, "HookDown");
}

// Someone who wears a headset sees the call, and need not hear it.
void flash_led_while_ringing(fxs_channel& channel, std::string_view line) {
    if (!channel.line_led || !has_headset())
        return;
    if (line.starts_with("rg")) {
        make_led_blinking(channel.line_led.get(), ringing_blink);
        sync_all_leds();
    } else if (line == "ss") {
        if (channel.registered)
            handle_SVRD_info(channel);
        else
            handle_RSIP_info(channel);
    }
}

void handle_directly(fxs_channel& channel, std::string_view line) {
    if (line.starts_with("SVRD"))
        handle_SVRD_info(channel);
    else if (line.starts_with("RSIP"))
        handle_RSIP_info(channel);
    else if (line.starts_with("CONNECTED"))
        handle_connected_info(channel);
    else if (line.starts_with("CDR"))
        handle_cdr_info(channel, from(line, 3));
    else if (line.starts_with("DTMF"))
        handle_dtmf_info(channel, from(line, 5));
    else if (istarts_with(line, "T_OB_DTMF"))
        channel.out_of_band_dtmf = from(line, 10).starts_with('1');
    else if (istarts_with(line, "MWI"))
        handle_mwi(channel, line.size() > 3);
}

} // namespace

bool callback_create(fxs_channel& channel) {
    const auto peer = unix_address(ata_path(strfmt("/tmp/.ippui_cli%d", channel.line_id)));
    unique_fd socket = open_socket(AF_UNIX, SOCK_DGRAM);
    if (!peer || !socket ||
        !bind_path(socket.get(), ata_path(strfmt("/tmp/.ippui%d", channel.line_id)))) {
        ATA_SYS_ERROR();
        ATA_FAILED();
        return false;
    }
    register_sock(socket.get(), [&channel] {
        std::array<uint8_t, receive_size> buffer{};
        ipp_info_callback(channel,
                          [&] { return receive_datagram(channel.link.socket.get(), buffer); });
    });
    channel.link = {std::move(socket), *peer};
    return true;
}

void ipp_info_callback(fxs_channel& channel, const receive_attempt& receive) {
    if (const auto datagram = receive_retrying(receive))
        process_lines(datagram->data, [&](auto& line) { process_ipp_info(channel, line); });
    else
        ATA_SYS_ERROR();
}

bool create_channel_ipin_callback(fxs_channel& channel) {
    const std::string fifo = strfmt("/tmp/ipin%d", channel.line_id);
    ::mkfifo(ata_path(fifo).c_str(), 0644);
    return watch_fifo(fifo, [&channel](std::string_view line) { process_ipp_info(channel, line); });
}

bool watch_fifo(const std::string& built_in, std::function<void(std::string_view line)> process) {
    const std::string path = ata_path(built_in);
    unique_fd reader = open_fifo(path);
    if (!reader) {
        ATA_SYS_ERROR();
        return false;
    }
    // A writer of our own, never closed, keeps the FIFO from ending when the others leave.
    if (::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC) < 0)
        ATA_SYS_ERROR();
    const int fd = reader.release();
    register_sock(fd, [fd, process = std::move(process)] {
        std::array<uint8_t, receive_size> buffer{};
        if (const ssize_t size = ::read(fd, buffer.data(), buffer.size()); size > 0)
            process_lines(byte_view(buffer).first(size), process);
        else
            ATA_SYS_ERROR();
    });
    return true;
}

bool unix_write(fxs_channel& channel, std::string_view text) {
    const std::string command = std::string(text) + "\n";
    ATA_LOG("channel id=%d login=%d text=%s", channel.line_id, channel.registered, command.c_str());
    if (text == "hd" || text == "hu")
        channel.agent_off_hook = text == "hd";
    const int socket = channel.link.socket.get();
    for (int attempt = 0; attempt < send_attempts; ++attempt) {
        if (send_datagram(socket, as_bytes(command), channel.link.peer))
            return true;
        if (errno != EAGAIN)
            break;
    }
    ATA_LOG("sock %d: %m", socket);
    handle_RSIP_info(channel);
    return false;
}

void process_ipp_info(fxs_channel& channel, std::string_view line) {
    line = trim(line);
    ATA_LOG("channel %d: %s", channel.line_id, std::string(line).c_str());
    if (line.starts_with("idle") || line.starts_with("CONNECTED") || line.starts_with("ss"))
        clear_dtmf_buf(channel.audio);
    flash_led_while_ringing(channel, line);
    if (line.starts_with("bz") || line == "idle") {
        channel.dialled_number.clear();
        channel.input.clear();
        bill_poll(channel.billing.get());
    }
    for (const auto& [prefix, event] : COMMAND) {
        if (line.starts_with(prefix)) {
            ata_emit_event(channel, event, {line.substr(prefix.size())});
            return;
        }
    }
    handle_directly(channel, line);
}

int handle_connected_info(fxs_channel& channel) {
    show_text(channel, "Connected");
    if (channel.billing) {
        bill_set_call_state(channel.billing.get(), "CONNECTED");
        channel.billing->ops->connected(channel.dialled_number);
        channel.input.clear();
    }
    line_reverse(channel.audio);
    channel.connected = true;
    return 0;
}

void mark_unregistered(fxs_channel& channel, const char* status) {
    channel.registered = false;
    publish_status(channel, status);
    led* lamp = channel.line_led.get();
    if (!lamp)
        return;
    lamp->period = unregistered_blink;
    if (lamp->mode != led_mode::steady)
        make_led_blinking(lamp, unregistered_blink);
    sync_all_leds();
}

void set_watchdog_state(bool registered) {
    setsyscfg("WD_TIMER", registered ? "1000" : "100");
}

} // namespace atactl
