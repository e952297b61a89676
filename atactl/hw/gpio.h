// The processor's pins (LEDs, relays, hook and ring detectors) and the board's identity.
// A request that fails is logged here. A reading that fails is -1.
#pragma once

#include <optional>
#include <string>

#include "platform/device.h"

namespace atactl {

bool gpio_init();

// After gpio_irq(), this is readable whenever the ring interrupt has a status to report.
device& gpio_device();

int read_gpio(uint32_t pin);

// A level of 0 inverts the reading.
int hookstate(uint32_t pin, int level);
int ringstate(uint32_t pin, int level);

// Those of the pins 0 to 15 in the mask that read non-zero.
int hookmask(uint32_t mask, int level);

bool pstn_voip_switch(uint32_t pin, bool high);

constexpr int led_lit = 0;
constexpr int led_out = 1;

// The configuration is a pin of the processor, or with `dsp_pin` one of line 0's DSP.
bool LIGHT(int configuration, int value);

bool FXO_HOOK_CTL(uint32_t pin, int state);
bool gpio_irq(uint32_t mask, bool enable, uint32_t least_frequency, uint32_t parameter);
bool reboot();

// The flash chip's security ID.
std::optional<bytes> get_secid();

// Each byte of it in hexadecimal. Billing servers know the device by this text, so it stays
// without leading zeros.
std::optional<std::string> gen_machine_id();

} // namespace atactl
