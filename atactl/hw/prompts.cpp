#include "hw/prompts.h"

#include <fcntl.h>

#include "base/settings.h"
#include "hw/dsp_message.h"
#include "platform/debug_log.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace atactl {
namespace {

constexpr milliseconds tick = 40ms;
constexpr int frames_per_tick = 4;
constexpr size_t frame_words = 40;
constexpr size_t frame_bytes = 2 * frame_words;
constexpr size_t frame_header = 6;
constexpr size_t longest_path = 63;
constexpr size_t longest_digits = 127;

bool itimer_running = false;
bool streaming_disabled = false;

std::optional<std::string> read_prompt(const std::string& path) {
    return read_file(ata_path(cut(path, longest_path)));
}

bool any_line_playing() {
    for (int id = 0; id < max_ports; ++id) {
        if (const audio_line* line = get_audio_by_id(id); line && line->prompt.playing)
            return true;
    }
    return false;
}

void begin_playing(prompt_stream& stream, bool loop, bool digit_mode) {
    stream.offset = 0;
    stream.playing = true;
    stream.loop = loop;
    stream.digit_mode = digit_mode;
    if (!std::exchange(itimer_running, true))
        start_itimer(tick, tick);
}

// False at the end of the digits, and when a prompt is missing.
bool load_digit(prompt_stream& stream) {
    if (!stream.digit_mode)
        return true;
    const std::string base = stream.digits.empty() ? "" : get_file(stream.digits.front());
    if (base.empty())
        return false;
    stream.digits.erase(0, 1);
    auto recording = load_file(base, stream.language);
    if (!recording) {
        ATA_LOG("load file %s failed!", base.c_str());
        return false;
    }
    stream.recording = std::move(*recording);
    return true;
}

// The recording holds big-endian words, and the DSP takes little-endian ones. A frame that is lost
// costs the telephone a moment of the prompt, which goes on; a device that has gone away has been
// logged already.
void send_frame(prompt_stream& stream) {
    stream.timestamp += frame_words;
    std::array<uint8_t, dsp_packet_size> frame{0x01,
                                               0x00,
                                               frame_words,
                                               stream.sequence++,
                                               static_cast<uint8_t>(stream.timestamp),
                                               static_cast<uint8_t>(stream.timestamp >> 8)};
    const auto piece = std::string_view(stream.recording).substr(stream.offset, frame_bytes);
    for (size_t at = 0; at < piece.size(); ++at)
        frame[frame_header + (at ^ 1)] = piece[at];
    stream.media.write(frame);
}

void play_frame(audio_line& line) {
    prompt_stream& stream = line.prompt;
    send_frame(stream);
    stream.offset += frame_bytes;
    if (stream.offset < stream.recording.size())
        return;
    stream.offset = 0;
    if (!load_digit(stream))
        dsp_stop_music(line);
    else if (!stream.loop)
        stream.playing = false;
}

} // namespace

void audio_dev_init() {
    get_slic_info();
    audio_re_register_itimer();
}

void audio_re_register_itimer() {
    itimer_running = false;
    streaming_disabled = false;
    register_itimer(dsp_play_audio);
}

void disable_audio_itimer() {
    streaming_disabled = true;
}

std::string get_file(char character) {
    if (character == '.')
        return "/usr/au/digit/dot";
    return is_digit(character) ? strfmt("/usr/au/digit/%c", character) : "";
}

std::optional<std::string> load_file(const std::string& base, std::string_view language) {
    std::optional<std::string> recording;
    if (contains(base, "."))
        recording = read_prompt(base);
    else if (const auto suffix = language.empty() ? getsyscfg("LANG") : std::string(language))
        recording = read_prompt(base + "." + *suffix);
    if (!recording)
        recording = read_prompt(base + ".au");
    if (!recording)
        ATA_LOG("file: %s.au failed!", base.c_str());
    return recording;
}

bool open_media_device(device& media, int line_id) {
    if (media.open(strfmt("/dev/vpdsp%d", line_id), O_RDWR))
        return true;
    ATA_SYS_ERROR();
    return false;
}

bool dsp_play_music(audio_line& line, std::string recording, bool loop) {
    if (streaming_disabled)
        return false;
    dsp_stop_music(line);
    if (!open_media_device(line.prompt.media, line.line_id))
        return false;
    dsp_send(line.prompt.media, dsp_request::stream, stream_start);
    line.prompt.recording = std::move(recording);
    begin_playing(line.prompt, loop, false);
    return true;
}

bool dsp_play_digit(audio_line& line, std::string_view digits) {
    if (streaming_disabled)
        return false;
    dsp_stop_music(line);
    gen_tone(line, tone::none);
    prompt_stream& stream = line.prompt;
    if (!open_media_device(stream.media, line.line_id))
        return false;
    if (!dsp_send(stream.media, dsp_request::stream, stream_start)) {
        stream.media.close();
        return false;
    }
    begin_playing(stream, true, true);
    stream.digits = cut(digits, longest_digits);
    if (load_digit(stream))
        return true;
    ATA_LOG("load digit failed!");
    dsp_stop_music(line);
    return false;
}

void dsp_stop_music(audio_line& line) {
    prompt_stream& stream = line.prompt;
    if (streaming_disabled || !stream.media.is_open())
        return;
    ATA_LOG("!!!!!!!!!!!stop music fd=%d!!!!!!!!!!!!!!!", stream.media.descriptor());
    stream.playing = false;
    stream.digit_mode = false;
    if (!any_line_playing()) {
        itimer_running = false;
        stop_itimer();
    }
    dsp_send(stream.media, dsp_request::stream, stream_stop);
    stream.media.close();
    std::string().swap(stream.recording);
}

void dsp_play_audio() {
    for (int id = 0; id < max_ports; ++id) {
        audio_line* line = get_audio_by_id(id);
        for (int frame = 0; line && line->prompt.playing && frame < frames_per_tick; ++frame)
            play_frame(*line);
    }
}

} // namespace atactl
