/*
 * Builds the board from its settings and answers what arrives on its device sockets. board_start
 * adds the telephones, ties pin numbers to functions, sets the handlers and opens the devices;
 * board_serve then matches poll results to devices and runs their handlers. Handlers and pin
 * functions hold references to the board, its telephones and its line, so none of these may move
 * once the board has started.
 */
#include "sim/ataboard/board.h"

#include "platform/syscfg.h"
#include "platform/text.h"

namespace sim {
namespace {

constexpr int most_ports = 8;
constexpr int ports_with_pstn = 2;
constexpr size_t ports_per_dsp = 4;

enum gpio_request : uint32_t { read_pin = 0, write_pin = 1, ring_pins = 0x80 };

// A missing setting and an empty one both give nothing, which keeps pin 0 distinct from a pin that
// is not there.
std::optional<uint32_t> number_setting(const std::string& key) {
    const auto text = getsyscfg(key);
    return text && !text->empty() ? std::optional(to_unsigned(*text)) : std::nullopt;
}

bool has_pstn_line() {
    const std::string model = getsyscfg("MODEL").value_or("");
    return getsyscfg("LIVELINE") == "1" && !iequals(model, "4fxs") && !iequals(model, "8fxs");
}

void serve_gpio(board& hardware, uint32_t request, std::span<uint8_t> argument) {
    constexpr size_t value = 4;
    // The first four bytes are the pin for a read or a write, but the mask itself for ring_pins.
    // The pin's level is the byte behind them.
    const uint32_t pin = byte_reader(argument).le32();
    if (request == ring_pins && hardware.pstn)
        hardware.pstn->ring_interrupt_mask = pin;
    if (argument.size() <= value)
        return;
    // A pin that nothing is wired to reads as high, and a write to it is ignored. Without the
    // lookup, operator[] would add an empty function, and calling that throws.
    if (request == read_pin)
        argument[value] = !hardware.inputs.contains(pin) || hardware.inputs[pin]();
    else if (request == write_pin && hardware.outputs.contains(pin))
        hardware.outputs[pin](argument[value] != 0);
}

// Each DSP has the hooks of four telephones on its pins 6 to 9.
uint16_t hook_pins(const board& hardware, size_t first) {
    uint16_t pins = 0;
    for (size_t id = first; id < std::min(first + ports_per_dsp, hardware.telephones.size());
         ++id) {
        // Telephone 5, counted from 0, is on the DSP that starts at 4, so it sets pin 6 + 5 - 4 =
        // 7, which is 0x80.
        if (hardware.telephones[id].off_hook())
            pins |= 1 << (6 + id - first);
    }
    return pins;
}

void serve_dsp(board& hardware, size_t id, uint32_t number, std::span<uint8_t> argument) {
    const auto request = static_cast<dsp_request>(number);
    // Each telephone of a DSP reads the hooks of its whole group: ids 4 to 7 all start at 4. The
    // pins fill bytes 2 and 3 of the argument.
    if (request == dsp_request::read_pins && argument.size() >= 4)
        std::ranges::copy(byte_writer().le16(hook_pins(hardware, id - id % ports_per_dsp)).data(),
                          &argument[2]);
    else
        hardware.telephones[id].handle_request(request, byte_reader(argument).le32());
}

void wire_input(board& hardware, const std::string& key, std::function<bool()> is_high) {
    if (const auto pin = number_setting(key))
        hardware.inputs[*pin] = std::move(is_high);
}

// With a level of 0 the pin is high for off hook, and otherwise low.
void wire_detector(board& hardware, const std::string& key, const std::function<bool()>& off_hook) {
    const bool inverted = number_setting(key + "_D").value_or(0) != 0;
    wire_input(hardware, key, [=] { return off_hook() != inverted; });
}

void wire_relay(board& hardware, const std::string& key, telephone& phone, exchange& line) {
    // With a level of 0, a high pin calls set_relay(false) and a low one set_relay(true); other
    // levels swap them. Moving a relay can take or free the line, so sense_current has to follow.
    const bool high_is_voip = number_setting(key + "_D").value_or(0) == 0;
    if (const auto pin = number_setting(key)) {
        hardware.outputs[*pin] = [&phone, &line, high_is_voip](bool high) {
            phone.set_relay(high != high_is_voip);
            line.sense_current();
        };
    }
}

// The shared detector senses that the line's voltage is low, which it also is on a dead line.
// A port's own detector senses the current through its telephone.
void wire_pstn_line(board& hardware) {
    exchange& line = hardware.pstn.emplace(hardware.telephones, hardware.gpio);
    wire_detector(hardware, "HOOK", [&line] { return line.taken() || !line.plugged(); });
    int port = 0;
    for (telephone& phone : hardware.telephones) {
        wire_relay(hardware, strfmt("S_L%d_R", ++port), phone, line);
        wire_detector(hardware, strfmt("S_L%d_HOOK", port),
                      [&phone, &line] { return line.plugged() && phone.holds_pstn_line(); });
    }
    // Reading the pin is what counts the press down. With 2 readings left it is low twice, and
    // then high until the next press.
    wire_input(hardware, "FUNC_KEY", [&left = hardware.key_readings] {
        return std::exchange(left, std::max(left - 1, 0)) == 0;
    });
    wire_input(hardware, "HEADSET_DT", [&hardware] { return hardware.headset_plugged; });
}

bool add_device(board& hardware, served_device& device, const std::string& path) {
    hardware.devices.push_back(&device);
    return device_listen(device, path);
}

bool add_telephone(board& hardware, int id) {
    // A missing SLIC compares as less than 2 and gives false. The deque leaves earlier telephones
    // in place as it grows, which the pointers in devices rely on.
    telephone& phone = hardware.telephones.emplace_back(id + 1, number_setting("SLIC") > 2U,
                                                        number_setting("HEADSET_AFE"));
    phone.control.on_request = [&hardware, id](uint32_t number, std::span<uint8_t> argument) {
        serve_dsp(hardware, id, number, argument);
    };
    return add_device(hardware, phone.media, strfmt("/dev/vpdsp%d", id)) &&
           add_device(hardware, phone.control, strfmt("/dev/vpdspctl%d", id));
}

bool has_news(const served_device& device, const std::vector<pollfd>& results, size_t& at) {
    // This count has to agree with device_watch: two listeners and the connections of both sides.
    // The index must pass all of them even after news is found, or the next device would read
    // results that are not its own.
    const size_t end = at + 2 + device.data.connections.size() + device.requests.connections.size();
    bool news = false;
    for (; at < end; ++at)
        news = news || results[at].revents;
    return news;
}

} // namespace

bool board_start(board& hardware) {
    const bool with_pstn = has_pstn_line();
    const int ports = std::min(to_int(getsyscfg("TELPORT").value_or("8")),
                               with_pstn ? ports_with_pstn : most_ports);
    for (int id = 0; id < ports; ++id) {
        if (!add_telephone(hardware, id))
            return false;
    }
    if (with_pstn)
        wire_pstn_line(hardware);
    // The line's DSP keeps number 2 even when TELPORT allows only one telephone.
    if (hardware.pstn &&
        !add_device(hardware, hardware.pstn->dsp, strfmt("/dev/vpdspctl%d", ports_with_pstn)))
        return false;

    hardware.flash.on_request = [](uint32_t, std::span<uint8_t> id) {
        std::ranges::fill(id, 0xAB);
    };
    hardware.gpio.on_request = [&hardware](uint32_t request, std::span<uint8_t> argument) {
        serve_gpio(hardware, request, argument);
    };
    return add_device(hardware, hardware.flash, "/dev/fla") &&
           add_device(hardware, hardware.screen, "/dev/glcd") &&
           add_device(hardware, hardware.gpio, "/dev/gpio");
}

// The results are in the order in which device_watch() listed the devices' descriptors.
void board_serve(board& hardware, const std::vector<pollfd>& results) {
    // All results are matched before any device is served, because serving accepts and drops
    // connections, and the counts in has_news would then no longer fit the results.
    size_t at = 0;
    std::vector<served_device*> busy;
    for (served_device* device : hardware.devices) {
        if (has_news(*device, results, at))
            busy.push_back(device);
    }
    for (served_device* device : busy)
        device_take_writes(*device);
    for (served_device* device : busy)
        device_answer_requests(*device);
}

void board_set_hook(board& hardware, telephone& phone, bool off_hook) {
    phone.set_hook(off_hook);
    if (hardware.pstn)
        hardware.pstn->sense_current();
}

void board_press_key(board& hardware, telephone& phone, char key) {
    if (phone.on_pstn_line() && hardware.pstn)
        hardware.pstn->hear_key(key);
    else if (phone.detects_keys())
        dsp_report_key(phone.control, key);
}

} // namespace sim
