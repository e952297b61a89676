#include "fxs1p/ring_generator.h"

#include "core/registry.h"
#include "fxs1p/pstn_port.h"
#include "fxs1p/pstn_ring.h"

namespace atactl {
namespace {

bool bell_sounds(const fxs_channel* channel) {
    return port_of(*channel).ringer.phase % 2 == 1;
}

bool ring_detect_forbiden() {
    return std::ranges::any_of(fxs_channels(), bell_sounds);
}

void silence_bell(fxs_channel& channel) {
    gen_ring(channel.audio, ring::off);
    if (!ring_detect_forbiden())
        start_ring_detect();
}

void ring_generating(fxs_channel& channel) {
    ring_generator& generator = port_of(channel).ringer;
    const ring_block& cadence = generator.cadence;
    const std::array lengths{cadence.second_off, cadence.first_on, cadence.first_off,
                             cadence.second_on};
    generator.phase = (generator.phase + 1) % static_cast<int>(lengths.size());
    if (bell_sounds(&channel)) {
        gen_ring_2(channel.audio, ring::on);
        stop_ring_detect();
    } else {
        silence_bell(channel);
    }
    start_timer(generator.timer, lengths[generator.phase]);
}

} // namespace

void create_ring_generator(fxs_channel& channel) {
    port_of(channel).ringer.timer = create_timer(10ms, [&channel] { ring_generating(channel); });
}

void ring_gen(fxs_channel& channel, bool on) {
    ring_generator& generator = port_of(channel).ringer;
    generator.phase = 0;
    if (on) {
        generator.cadence = get_ring_parameters();
        ring_generating(channel);
    } else {
        stop_timer(generator.timer);
        silence_bell(channel);
    }
}

} // namespace atactl
