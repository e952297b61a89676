/*
 * Turns what the driver sends to a port's DSP into console lines, and the telephone's hook and
 * keys into messages on control. Requests enter through handle_request and media frames through
 * take_frame, and whatever can be noticed ends in remark. The hook, the relay and the headset
 * decide what gets through. The ringing state outlasts a single ring: bell_ follows the ring
 * itself, while ringing_ holds through the pauses until quiet_timer_ runs out.
 */
#include "sim/ataboard/telephone.h"

#include <cstdio>

#include "platform/text.h"

namespace sim {
namespace {

constexpr uint8_t key_played = 0xE6;
constexpr uint8_t key_pressed = 0xEA;
constexpr uint8_t hook_changed = 0xEF;

constexpr uint32_t yielding_tone = 0x80000000;
constexpr uint32_t loop_reversed = 1;
constexpr uint32_t stream_stop = 0xFF0000;
constexpr uint8_t fsk_frame = 0xFE;

// Longer than any pause between two rings, and than that before a caller ID on a port in standby.
constexpr milliseconds longest_ring_pause = 6s;
constexpr milliseconds longest_standby_pause = 1s;

// The board has no ear for speech, so a recording made for it begins with its own text.
constexpr std::string_view recording_label = "SAY ";

const char* tone_name(uint32_t value) {
    // 0x80000002 is the confirmation tone but plain 2 is the ring-back tone, so this test must
    // come before the switch masks the top bit away.
    if (value == (yielding_tone | 2))
        return "confirmation tone";
    switch (value & ~yielding_tone) {
    case 0:
    case 9: // announces a caller ID to the telephone, and is not meant for the ear
        return nullptr;
    case 1:
        return "dial tone";
    case 2:
        return "ring-back tone";
    case 3:
        return "busy tone";
    case 5:
        return "beep";
    case 6:
        return "error tone (no PSTN line)";
    case 7:
        return "error tone (not registered)";
    case 8:
        return "error tone (refused by billing)";
    case 10:
        return "error tone (PSTN line in use)";
    case 11:
        return "billing tone";
    default:
        return "unknown tone";
    }
}

} // namespace

void say(const std::string& who, const std::string& what) {
    std::printf("%s: %s\n", who.c_str(), blank_controls(what).c_str());
    std::fflush(stdout);
}

// The type is byte 0 and five zeros follow, so the fields begin at byte 6, and zeros fill the rest
// up to 128 bytes. At most 122 bytes of fields fit; with more, the subtraction would wrap.
void dsp_report(served_device& dsp, uint8_t type, const bytes& fields) {
    constexpr size_t message_size = 128;
    byte_writer out;
    out.u8(type).zeros(5).put(fields);
    device_report(dsp, out.zeros(message_size - out.size()).data());
}

void dsp_report_key(served_device& dsp, char key) {
    // The code is the position in keys: '5' gives 5, '*' gives 10 and '#' gives 11.
    dsp_report(dsp, key_pressed, {static_cast<uint8_t>(keys.find(key))});
}

telephone::telephone(int number, bool inverted_hook, std::optional<uint32_t> headset_mode)
    : number_(number), inverted_hook_(inverted_hook), headset_mode_(headset_mode),
      quiet_timer_(create_timer(longest_ring_pause, [this] { end_ringing(); })),
      key_timer_(create_timer(100ms, [this] { dsp_report(control, key_played, {}); })) {
    // These callbacks and both timers hold this, so the object must stay at the address where it
    // was built.
    media.on_write = [this](byte_view frame) { take_frame(frame); };
    media.on_request = [this](uint32_t, byte_view argument) {
        if (byte_reader(argument).le32() == stream_stop)
            end_stream();
    };
}

void telephone::remark(const std::string& what) {
    ++remarks_;
    say(std::to_string(number_), what);
}

void telephone::set_hook(bool off_hook) {
    off_hook_ = off_hook;
    // Lifting the handset ends the ringing without a line of its own, as end_ringing then finds
    // ringing_ already false.
    if (off_hook)
        ringing_ = false;
    report_hook();
}

void telephone::set_relay(bool on_pstn_line) {
    if (std::exchange(on_pstn_line_, on_pstn_line) == on_pstn_line)
        return;
    remark(on_pstn_line ? "on the PSTN line" : "on VoIP");
    // handle_request ignores ring_off while on the PSTN line, so a ring that the relay cuts short
    // has to be ended here.
    if (bell_)
        ring_bell(false);
    report_hook();
}

// The DSP feels the telephone's current only while the relay connects the two.
void telephone::report_hook() {
    const bool current = off_hook_ && !on_pstn_line_;
    if (std::exchange(reported_off_hook_, current) != current)
        dsp_report(control, hook_changed, {0, 0, static_cast<uint8_t>(current == inverted_hook_)});
}

// The end of a ring only starts the 6 s wait. A ring within that time stops the timer and finds
// ringing_ still true, so a whole series of rings is announced once.
void telephone::ring_bell(bool on) {
    bell_ = on;
    if (!on) {
        start_timer(quiet_timer_, longest_ring_pause);
        return;
    }
    stop_timer(quiet_timer_);
    // A ring after standby starts a new series: the old one is ended first, so that "ringing" is
    // printed again.
    if (std::exchange(released_, false))
        end_ringing();
    if (!off_hook_ && !std::exchange(ringing_, true))
        remark("ringing");
}

void telephone::end_ringing() {
    if (std::exchange(ringing_, false))
        remark("stops ringing");
}

void telephone::show_caller(const caller& who) {
    remark("caller " + who.number + (who.name.empty() ? "" : " \"" + who.name + "\""));
}

void telephone::handle_request(dsp_request request, uint32_t value) {
    switch (request) {
    case dsp_request::tone:
        return play_tone(value);
    case dsp_request::ring:
    case dsp_request::ring_off:
        if (!on_pstn_line_)
            ring_bell(request == dsp_request::ring);
        return;
    case dsp_request::play_key:
        return play_key(value);
    case dsp_request::key_detector:
        return set_key_detector(value);
    case dsp_request::loop:
        return set_loop(value);
    case dsp_request::front_end:
        return set_front_end(value);
    case dsp_request::fsk:
        // Bits left from an unfinished caller ID must not run into the next one.
        fsk_bits_.clear();
        if (value != 0 && !on_pstn_line_) { // a caller ID is part of being rung
            // In a pause, set_key_detector may have cut the wait to 1 s. Clearing released_ and
            // restarting the full 6 s keeps the same ringing alive through the caller ID.
            released_ = false;
            ring_bell(false);
        }
        return;
    default:
        return;
    }
}

void telephone::play_tone(uint32_t value) {
    const char* name = tone_name(value);
    if (name && ((off_hook_ && !on_pstn_line_) || on_headset_))
        remark(name);
}

void telephone::play_key(uint32_t value) {
    constexpr std::string_view keypad = "123456789*0#";
    // Positions count from 1 in the order of keypad, not of keys: 10 is '*', 11 is '0' and 12 is
    // '#'. Zero wraps to a huge number, which the range check below rejects as well.
    const size_t position = (value & 0xFF) - 1;
    if (position >= keypad.size())
        return;
    remark(strfmt("hears the key %c", keypad[position]));
    // The driver learns that the key has been played 100 ms later, from key_timer_.
    start_timer(key_timer_);
}

// Modes 2 and 3 switch the detector of the telephone's side. It is off on a port in standby.
void telephone::set_key_detector(uint32_t mode) {
    if (!(mode & 2))
        return;
    detects_keys_ = mode & 1;
    // The exchange stands last so that released_ is set only in a pause between rings. Once it is
    // set, further requests do not restart the 1 s wait.
    if (ringing_ && !bell_ && !on_pstn_line_ && !std::exchange(released_, true))
        start_timer(quiet_timer_, longest_standby_pause);
}

void telephone::set_loop(uint32_t state) {
    if (state != loop_reversed || !(off_hook_ || on_headset_))
        return;
    ringing_ = false;
    remark("connected");
}

void telephone::set_front_end(uint32_t mode) {
    // Without a headset mode the optional is empty and equals no value, so such a port is never on
    // the headset.
    const bool headset = mode == headset_mode_;
    if (std::exchange(on_headset_, headset) != headset)
        remark(headset ? "on the headset" : "off the headset");
}

void telephone::take_frame(byte_view frame) {
    byte_reader in(frame);
    const uint8_t type = in.u8();
    in.skip(1);
    // The length counts 16-bit words, and the payload starts at byte 6.
    const size_t words = in.u8();
    in.skip(3);
    if (on_pstn_line_)
        return;
    if (type == fsk_frame)
        take_fsk_bits(in);
    else
        take_sound(in.take(2 * words));
}

void telephone::take_fsk_bits(byte_reader& in) {
    // The count is in bits, rounded up to whole bytes: 12 bits take 2 bytes.
    const size_t count = in.le16();
    const byte_view packed = in.take((count + 7) / 8);
    // The lowest bit of each byte comes first, so bit 9 is the second lowest of byte 1.
    for (size_t bit = 0; in.ok() && bit < count; ++bit)
        fsk_bits_.push_back(packed[bit / 8] >> bit % 8 & 1);
    // A caller ID may span many frames, so reading is tried again after each one; clearing the
    // bits on success shows it only once.
    if (const auto who = read_caller_id(fsk_bits_)) {
        fsk_bits_.clear();
        show_caller(*who);
    }
}

// Single characters are gathered into one line, and a recording that loops is named once.
void telephone::take_sound(byte_view words) {
    std::string sound;
    // The two bytes of each word are swapped, so they are read in the order 1, 0, 3, 2. This needs
    // an even length, which take_frame asks for.
    for (size_t at = 0; at < words.size(); ++at)
        sound += static_cast<char>(words[at ^ 1]);
    if (!sound.starts_with(recording_label))
        return;
    const std::string text(before(sound, '\n').substr(recording_label.size()));
    if (text.size() == 1)
        spoken_ += text;
    else if (std::exchange(last_recording_, text) != text)
        remark("hears \"" + text + "\"");
}

void telephone::end_stream() {
    // Forgetting the last recording lets the next stream announce the same one again. Characters
    // gathered from "SAY 1" and "SAY 2" come out here as one line, hears "12".
    last_recording_.clear();
    if (!spoken_.empty())
        remark("hears \"" + std::exchange(spoken_, {}) + "\"");
}

} // namespace sim
