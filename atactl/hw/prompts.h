// Voice prompts and music, streamed from memory to a port's media device on the interval timer.
#pragma once

#include "hw/dsp.h"

namespace atactl {

// Reads the type of line interface, and puts the streaming on the interval timer.
void audio_dev_init();
void audio_re_register_itimer();
void disable_audio_itimer();

// The prompt that speaks a digit or a dot, without its suffix; empty for any other character.
std::string get_file(char character);

// "BASE.LANGUAGE", or failing that "BASE.au". An empty language means that of the setting LANG.
std::optional<std::string> load_file(const std::string& base, std::string_view language = {});

bool open_media_device(device& media, int line_id);

// A recording that is not looped falls silent at its end, but holds the device until it is stopped.
bool dsp_play_music(audio_line& line, std::string recording, bool loop);

// Speaks up to the first character that has no prompt, and then stops by itself.
bool dsp_play_digit(audio_line& line, std::string_view digits);

void dsp_stop_music(audio_line& line);

// One tick of the interval timer.
void dsp_play_audio();

} // namespace atactl
