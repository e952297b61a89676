#include "hw/cid_generator.h"

#include <poll.h>
#include <unistd.h>

#include "base/settings.h"
#include "hw/dsp_message.h"
#include "hw/prompts.h"
#include "platform/debug_log.h"
#include "platform/files.h"
#include "platform/text.h"

namespace atactl {
namespace {

constexpr uint32_t fsk_off = 0;
constexpr uint32_t fsk_bellcore = 1;
constexpr uint32_t fsk_etsi = 2;

// The frames are written at once, so the wait after them must also cover their playing.
constexpr milliseconds message_time = 700ms;

constexpr struct {
    std::string_view name;
    cid_signalling signalling; // reverses the line, alerts by ring, rings afterwards
} signalling_types[] = {
    {"DT_AS_NORING", {false, false, false}},   {"DT_AS_RING", {false, false, true}},
    {"LR_DT_AS_NORING", {true, false, false}}, {"LR_DT_AS_RING", {true, false, true}},
    {"RP_AS_NORING", {false, true, false}},    {"RP_AS_RING", {false, true, true}},
    {"SEND_AF_1ST_RING", {false, true, true}},
};

cid_signalling configured_signalling() {
    const std::string name = setting_text("CID_SIGNALING_TYPE");
    for (const auto& type : signalling_types) {
        if (type.name == name)
            return type.signalling;
    }
    return {};
}

// An absent setting leaves the time as it was. A time below the least gives the fallback.
milliseconds read_time(const char* key, int (*convert)(std::string_view), milliseconds time,
                       milliseconds least, milliseconds fallback) {
    if (const auto text = getsyscfg(key))
        time = milliseconds(convert(*text));
    return time < least ? fallback : time;
}

void next_step(cid_generator& generator, milliseconds delay, void (*step)(cid_generator&)) {
    set_timer_callback(generator.timer, [&generator, step] { step(generator); });
    start_timer(generator.timer, delay);
}

// Said on standard error as it stands, not through the logger.
void enable_fsk(cid_generator& generator) {
    if (!generator.line.control.request(request_number(dsp_request::fsk_generator),
                                        generator.fsk_mode))
        write_all(STDERR_FILENO, strfmt("cannot enable fsk process %m\n"));
}

void sendCidData(device& media, uint32_t fsk_mode, const cid_info& caller) {
    ATA_LOG("generating CID: %s %s %s", caller.date.c_str(), caller.number.c_str(),
            caller.name.c_str());
    ATA_LOG("FSK format: %d", static_cast<int>(fsk_mode));
    const auto message = vpCidInit(caller);
    if (!message)
        return;
    for (const bytes& frame : fsk_frames(vpCidGenerate(*message, true))) {
        if (!media.write(frame)) {
            ATA_SYS_ERROR();
            return;
        }
    }
}

void gen_ring_after_cid(cid_generator& generator) {
    generator.ring(false);
    clean_up_cid(generator);
    if (generator.signalling.rings_afterwards) {
        pause_for(100ms);
        generator.ring(true);
    }
}

void start_gen_cid(cid_generator& generator) {
    device media;
    if (!open_media_device(media, generator.line.line_id))
        return;
    generator.ring(false);
    enable_fsk(generator);
    vpdsp_loopstat_set(generator.line, loop_state::on_hook_transmission);
    sendCidData(media, generator.fsk_mode, generator.caller);
    next_step(generator, generator.delay_after_cid, gen_ring_after_cid);
}

void stop_gen_ring_or_tone_before_cid(cid_generator& generator) {
    generator.ring(false);
    gen_tone(generator.line, tone::none);
    next_step(generator, generator.delay_before_cid, start_gen_cid);
    vpdsp_loopstat_set(generator.line, loop_state::on_hook_transmission);
}

void gen_ring_or_tone_before_cid(cid_generator& generator) {
    const bool by_ring = generator.signalling.alerts_by_ring;
    generator.ring(false);
    if (by_ring)
        generator.ring(true);
    else
        gen_tone(generator.line, tone::cas);
    next_step(generator, by_ring ? generator.first_ring_duration : generator.cas_duration,
              stop_gen_ring_or_tone_before_cid);
}

void start_line_reverse(cid_generator& generator) {
    generator.ring(false);
    line_reverse(generator.line);
    next_step(generator, generator.delay_before_cas, gen_ring_or_tone_before_cid);
}

bool readTEACK(device& control) {
    constexpr int acknowledgement_key = 14;
    const time_point deadline = monotonic_now() + 5s;
    pollfd watched{control.descriptor(), POLLIN, 0};
    while (monotonic_now() < deadline &&
           ::poll(&watched, 1, poll_timeout(time_until(deadline))) > 0) {
        std::array<uint8_t, dsp_packet_size> buffer{};
        const auto packet = control.read(buffer);
        if (!packet)
            break;
        const auto message = parse_dsp_message(*packet);
        if (message && message->type == dsp_event::key && message->value == acknowledgement_key)
            return true;
    }
    ATA_LOG("cannot read TE-ACK \n");
    return false;
}

} // namespace

void init_cid_generator(cid_generator& generator) {
    auto& g = generator;
    g.signalling = configured_signalling();
    g.delay_before_cid = read_time("DELAY_BF_CID", to_int, g.delay_before_cid, 100ms, 500ms);
    g.delay_after_cid = read_time("DELAY_AF_CID", to_int, 2500ms, 0ms, 0ms) + message_time;
    g.delay_before_cas = read_time("DELAY_BF_CAS", to_int, g.delay_before_cas, 100ms, 800ms);
    g.cas_duration = read_time("CAS_DURATION", to_number, g.cas_duration, 10ms, 100ms);
    g.first_ring_duration =
        read_time("CID_FIRST_RING_DURATION", to_number, g.first_ring_duration, 10ms, 800ms);
    g.fsk_mode = getsyscfg("CID_FSK_MODE") == "BELLCORE" ? fsk_bellcore : fsk_etsi;
}

void generate_cid(cid_generator& generator, const cid_info& caller) {
    init_cid_generator(generator);
    generator.caller = caller;
    if (generator.signalling.reverses_line)
        start_line_reverse(generator);
    else
        gen_ring_or_tone_before_cid(generator);
}

void start_gen_cid2(cid_generator& generator) {
    device media;
    if (!open_media_device(media, generator.line.line_id))
        return;
    generator.ring(false);
    vpdsp_loopstat_set(generator.line, loop_state::on_hook_transmission);
    enable_fsk(generator);
    sendCidData(media, generator.fsk_mode, generator.caller);
    next_step(generator, generator.delay_after_cid, clean_up_cid);
}

void clean_up_cid(cid_generator& generator) {
    ATA_LOG("CID clean up!");
    device& control = generator.line.control;
    control.request(request_number(dsp_request::fsk_generator), fsk_off);
    if (!control.request(request_number(dsp_request::stream), stream_stop) && !control.gone())
        ATA_LOG("set codec failed! %m");
}

void stop_ring_and_cid(cid_generator& generator) {
    stop_timer(generator.timer);
    generator.ring(false);
    gen_tone(generator.line, tone::none);
    clean_up_cid(generator);
}

void cancel_cid(cid_generator& generator) {
    if (generator.timer->armed)
        stop_ring_and_cid(generator);
}

milliseconds get_delay_to_cid() {
    const cid_signalling signalling = configured_signalling();
    const char* alert_key = signalling.alerts_by_ring ? "CID_FIRST_RING_DURATION" : "CAS_DURATION";
    milliseconds delay = read_time(alert_key, to_number, 0ms, 10ms, 500ms);
    if (signalling.reverses_line)
        delay += read_time("DELAY_BF_CAS", to_int, 0ms, 100ms, 800ms);
    return delay + read_time("DELAY_BF_CID", to_int, 0ms, 100ms, 500ms) + 200ms;
}

bool callwaiting(device& control, tone_descriptor first, tone_descriptor second) {
    constexpr int first_id = 6;
    constexpr int second_id = 7;
    const auto define = [&](int id, tone_descriptor& descriptor) {
        const bool done = control.request(request_number(dsp_request::tone_descriptor), descriptor);
        if (!done)
            ATA_LOG("cannot set tone descriptor #%d: %m\n", id);
        return done;
    };
    const auto play = [&](int id) {
        const bool done = control.request(request_number(dsp_request::tone), id);
        if (!done)
            ATA_LOG("cannot gen tone %m\n");
        return done;
    };
    if (!define(first_id, first) || !define(second_id, second) || !play(first_id))
        return false;
    pause_for(500ms);
    return play(second_id) && readTEACK(control);
}

} // namespace atactl
