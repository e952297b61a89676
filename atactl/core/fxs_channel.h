// One telephone port: its hardware, its link to the user agent, and the state machine that both
// feed with events. What the editions do differently, they supply through `edition`.
#pragma once

#include <memory>

#include "base/state_machine.h"
#include "core/dial_plan.h"
#include "hw/cid_generator.h"
#include "hw/dsp_message.h"
#include "hw/indicator.h"
#include "hw/led.h"
#include "hw/screen.h"
#include "services/bill.h"

namespace atactl {

enum channel_type { CHANNEL_TYPE_FXS = 0, CHANNEL_TYPE_FXO = 1, CHANNEL_TYPE_PSTN_KEY = 2 };

// What every object in the registry has.
struct channel_object {
    int line_id = 0; // from 0
    channel_type kind = CHANNEL_TYPE_FXS;
};

struct fxs_channel;
struct star_codes;

struct edition {
    const star_codes& codes;
    void (*load_idle_state)(fxs_channel&);
    void (*ring)(fxs_channel&, bool on);

    // Connects the telephone to its DSP again; true when it had been on the PSTN line.
    bool (*return_to_voip)(fxs_channel&);

    // Enters the state in which a keypad command's read-out of an address is heard.
    void (*await_read_out)(fxs_channel&);

    // Whether an unregistered line may call peer to peer.
    bool calls_without_server;

    // Whether port 0 has a screen for the texts of the dialling and keypad states. Where it could
    // not be made, they are printed instead.
    bool has_screen = false;

    // The timeouts of "VOIP CALL END STATE", after the user agent and after the billing server has
    // ended the call. None where only putting the handset down leaves the state.
    milliseconds call_end_time = no_timeout;
    milliseconds dropped_call_time = no_timeout;
};

struct ipp_callback {
    unique_fd socket;
    socket_address peer;
};

enum class remote_administration { none, web, telnet };

struct star_cmd_input {
    timer_handle timer;
    std::string buffer;
    bool survives_hook_change = false; // for the one change that moving a relay causes
    remote_administration program = remote_administration::none;
};

struct fxs_channel : channel_object, ata_state_machine<fxs_channel> {
    explicit fxs_channel(const edition& traits) : traits(traits) {}

    const edition& traits;

    ipp_callback link;
    std::unique_ptr<bill> billing;
    bool registered = false;
    bool agent_off_hook = false; // it was last told "hd"
    bool connected = false;      // and the line's polarity reversed
    bool out_of_band_dtmf = false;
    int internal_peer = -1;

    audio_line audio;
    cid_generator cid{audio};
    std::unique_ptr<indicate> indication;
    int hook_state = 0; // as the DSP last reported it
    timer_handle hook_timer;
    bool off_hook = false; // after debouncing

    int line_led_cfg = 0;
    int message_led_cfg = 0;
    timer_handle dsp_led_timer;
    std::unique_ptr<led> line_led;
    std::unique_ptr<led> message_led;
    std::unique_ptr<screen> lcd;
    bool headset_present = false;
    bool headset_active = false;

    // The relay of a port that can be switched to the PSTN line, and the line it idles on.
    uint8_t relay_pin = 0;
    uint8_t relay_level = 0; // 0: the pin is high for VoIP
    bool pstn_by_default = false;

    star_cmd_input star;
    dial_match dialling;
    seconds autodial_time{};
    std::string dialled_number;
    std::string missed_call;

    bool h323 = false;
    bool call_waiting_off = false;
};

using channel_state = ata_state<fxs_channel>;
using channel_rows = ata_event_table<fxs_channel>;

// The part of a channel that the editions share. It is registered, lasts as long as the program,
// and has no state yet. Where it cannot be made, nothing is left behind.
fxs_channel* fxs_create(int id, const edition& traits);

// Adds the line's LED, and feeds the line according to where the handset was at start-up.
void create_line_led(fxs_channel& channel);
void set_initial_loop_state(fxs_channel& channel);

// _ata_load_state() with a line in the log. Both return 0, so that a handler can end with them.
int enter_state(fxs_channel& channel, const channel_state& state, milliseconds timeout = no_timeout,
                input_is input = input_is::cleared, const char* timeout_event = timed_out);
int load_idle_state(fxs_channel& channel);

// Enters the current table again, under another display name.
int reenter_as(fxs_channel& channel, const char* name, milliseconds timeout = no_timeout);

// A message that is too short is logged.
std::optional<dsp_message> decode_dsp_message(byte_view packet);

// Delivers the key's event.
int emit_key(fxs_channel& channel, char key);

void set_autodial_time(fxs_channel& channel);
void set_ringing(fxs_channel& channel, bool on);

// Stops the tone and the music.
void silence(fxs_channel& channel);

inline bool on_headset(const fxs_channel& channel) {
    return channel.headset_present && channel.headset_active;
}

// Only port 0 shows anything: on its screen, or printed when it has none. show_on_screen() is for
// the texts that only an edition with a screen shows.
void show_text(fxs_channel& channel, std::string_view text);
void show_on_screen(fxs_channel& channel, std::string_view text);

} // namespace atactl
