#include "hw/indicator.h"

#include <optional>

#include "platform/debug_log.h"

namespace atactl {
namespace {

constexpr milliseconds beep_time = 200ms;
constexpr milliseconds repeat_time = 10s;

using indication_tick = void (*)(indicate&);

void pstn_indicating(indicate& indication) {
    // The last phase only waits, and plays nothing.
    constexpr struct {
        std::optional<tone> sound;
        milliseconds length;
    } phases[] = {{tone::beep, beep_time},
                  {tone::none, 400ms},
                  {tone::beep, beep_time},
                  {tone::none, repeat_time},
                  {std::nullopt, 1ms}};
    const auto& phase = phases[indication.phase];
    indication.phase = (indication.phase + 1) % std::size(phases);
    if (phase.sound)
        gen_tone_2(indication.line, *phase.sound);
    start_timer(indication.timer, phase.length);
}

void sas_indicating(indicate& indication) {
    gen_tone_2(indication.line, tone::beep);
    pause_for(beep_time);
    gen_tone_2(indication.line, tone::none);
    start_timer(indication.timer);
}

void voip_indicating_by_fxs(indicate& indication) {
    pause_for(100ms);
    sas_indicating(indication);
}

void indicate_tick(indicate& indication) {
    indication.tick(indication);
}

// Without a tick the indication stays silent, and has no timer.
std::unique_ptr<indicate> start_indicating(audio_line& line, indication_of kind,
                                           indication_tick tick) {
    auto indication = std::make_unique<indicate>(line, kind);
    indication->tick = tick;
    if (tick) {
        indication->timer =
            create_timer(repeat_time, [self = indication.get()] { indicate_tick(*self); });
        indicate_tick(*indication);
    }
    return indication;
}

// The call can be heard of only where it passes through the DSP. Behind a relay it does not, and
// there is nothing to play.
indication_tick set_voip_indicating(bool through_dsp) {
    return through_dsp ? voip_indicating_by_fxs : nullptr;
}

} // namespace

std::unique_ptr<indicate> create_pstn_indicate(audio_line& line) {
    auto indication = start_indicating(line, indication_of::pstn_call, pstn_indicating);
    ATA_LOG("pstn indicate created! %p", static_cast<void*>(indication.get()));
    return indication;
}

std::unique_ptr<indicate> create_voip_indicate(audio_line& line, bool through_dsp) {
    return start_indicating(line, indication_of::voip_call, set_voip_indicating(through_dsp));
}

std::unique_ptr<indicate> create_sas_indicate(audio_line& line) {
    gen_tone(line, tone::none);
    return start_indicating(line, indication_of::waiting_call, sas_indicating);
}

void destroy_indicate(std::unique_ptr<indicate>& indication) {
    if (indication)
        gen_tone_2(indication->line, tone::none);
    indication.reset();
}

} // namespace atactl
