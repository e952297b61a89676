// Detecting the telephone's keys, and playing the far end's to it. Detection is off while digits
// are played, so that the port does not take them for its own.
#pragma once

#include "hw/dsp.h"

namespace atactl {

// Unless they are to be kept, or the setting asks for in-band DTMF, the DSP takes the detected
// tones out of the audio.
void set_dtmf_detect_mode(device& control, bool keep_tones);
void enable_dtmf_detect(device& control);
void disable_dtmf_detect(device& control);
void dtmf_encode_detect(device& control, bool on);
void dtmf_decode_detect(device& control, bool on);

// Listens for keys on the PSTN line, whose audio does not pass through the DSP.
void listen_for_dtmf(device& control);

// False, and nothing sent, for anything but a digit, '*' or '#'.
bool gen_dtmf(audio_line& line, char digit);

// Queues the digit, and switches detection off until the queue has been played. False when the
// digit cannot be played or the queue is full.
bool dsp_play_dtmf(audio_line& line, char digit);

// The DSP has played the first digit of the queue.
void handle_dtmf_ack(audio_line& line);

// Drops the queue, and gives the keypad back if the queue had taken it.
void clear_dtmf_buf(audio_line& line);

} // namespace atactl
