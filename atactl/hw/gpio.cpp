#include "hw/gpio.h"

#include <fcntl.h>

#include "hw/dsp.h"
#include "platform/debug_log.h"
#include "platform/text.h"

namespace atactl {
namespace {

enum gpio_request : uint32_t {
    read_pin = 0,
    write_pin = 1,
    restart_board = 0x50,
    ring_pins = 0x80,
    ring_least_frequency = 0x81,
    ring_parameter = 0x83,
};

constexpr uint32_t read_security_id = 0x8900;
constexpr size_t security_id_size = 16;

device gpio;

bool logged(bool done) {
    if (!done && !gpio.gone())
        ATA_SYS_ERROR();
    return done;
}

// The value as the driver left it, or -1.
int pin_request(gpio_request request, uint32_t pin, uint8_t value) {
    constexpr size_t value_offset = 4;
    bytes block = byte_writer().le32(pin).u8(value).zeros(3).take();
    return logged(gpio.request(request, block)) ? block[value_offset] : -1;
}

bool write_gpio(uint32_t pin, int value) {
    return pin_request(write_pin, pin, value) >= 0;
}

} // namespace

bool gpio_init() {
    return logged(gpio.open("/dev/gpio", O_RDWR));
}

device& gpio_device() {
    return gpio;
}

int read_gpio(uint32_t pin) {
    return pin_request(read_pin, pin, 0xFF);
}

int hookstate(uint32_t pin, int level) {
    const int value = pin_request(read_pin, pin, 1);
    return value < 0 || level != 0 ? value : !value;
}

int ringstate(uint32_t pin, int level) {
    return hookstate(pin, level);
}

int hookmask(uint32_t mask, int level) {
    int result = 0;
    for (uint32_t pin = 0; pin < 16; ++pin) {
        const int state = mask >> pin & 1 ? hookstate(pin, level) : 0;
        if (state < 0)
            return -1;
        if (state != 0)
            result |= 1 << pin;
    }
    return result;
}

bool pstn_voip_switch(uint32_t pin, bool high) {
    ATA_LOG("\n\n!!!!!!!!!!!relay_id=%d, state=%s!!!!!!!!!!!!!!!!!!\n", static_cast<int>(pin),
            high ? "VOIP" : "PSTN");
    return write_gpio(pin, high);
}

bool LIGHT(int configuration, int value) {
    if (!(configuration & dsp_pin))
        return write_gpio(configuration, value);
    audio_line* first = get_audio_by_id(0);
    return !first || vpdsp_gpio_ctl(first->control, configuration & 0xFF, value);
}

bool FXO_HOOK_CTL(uint32_t pin, int state) {
    ATA_LOG("!!!hook_id=%d, state=%d!!!", static_cast<int>(pin), state);
    return write_gpio(pin, state);
}

bool gpio_irq(uint32_t mask, bool enable, uint32_t least_frequency, uint32_t parameter) {
    if (!logged(gpio.request(ring_pins, mask)))
        return false;
    if (enable) {
        logged(gpio.request(ring_least_frequency, least_frequency));
        logged(gpio.request(ring_parameter, parameter));
    }
    return true;
}

bool reboot() {
    return logged(gpio.request_by_value(restart_board, 0));
}

std::optional<bytes> get_secid() {
    device flash;
    if (!flash.open("/dev/fla", O_RDONLY)) {
        ATA_LOG("open fla failed!");
        return std::nullopt;
    }
    bytes id(security_id_size);
    if (!flash.request(read_security_id, id)) {
        ATA_LOG("get secid failed!");
        return std::nullopt;
    }
    return id;
}

std::optional<std::string> gen_machine_id() {
    const auto id = get_secid();
    if (!id) {
        ATA_LOG("get SST SecID failed!");
        return std::nullopt;
    }
    std::string text;
    for (const uint8_t byte : *id)
        text += strfmt("%x", byte);
    return text;
}

} // namespace atactl
