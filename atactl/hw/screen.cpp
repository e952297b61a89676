#include "hw/screen.h"

#include <fcntl.h>

#include "base/settings.h"
#include "platform/debug_log.h"

namespace atactl {

extern const ata_state<screen> screen_blinking_state;
extern const ata_state<screen> screen_no_blinking_state;

namespace {

constexpr milliseconds page_time = 2s;
constexpr uint32_t begin_text = 0x60;

void show_wan_ip(screen& lcd) {
    const std::string address = setting_text("@eth0_ip");
    screen_display(lcd, address.empty() ? "Wan Port No IP" : address);
}

void show_line_status(screen& lcd) {
    const auto mark = [&](int line_id) { return lcd.is_registered(line_id) ? "L" : "F"; };
    screen_display(lcd, strfmt("1:%s 2:%s 3:%s 4:%s", mark(0), mark(1), mark(2), mark(3)));
}

int screen_blink(screen& lcd) {
    if (lcd.wan_page_next)
        show_wan_ip(lcd);
    else
        show_line_status(lcd);
    lcd.wan_page_next = !lcd.wan_page_next;
    start_screen(lcd);
    return 0;
}

int screen_hook_up(screen& lcd) {
    screen_display(lcd, "Please dial");
    _ata_load_state(lcd, screen_no_blinking_state);
    return 0;
}

int screen_hook_down(screen& lcd) {
    lcd.wan_page_next = true;
    return screen_blink(lcd);
}

void display_init(screen& lcd) {
    if (!lcd.display.open("/dev/glcd", O_WRONLY))
        ATA_SYS_ERROR();
}

} // namespace

// clang-format off
const ata_state<screen> screen_blinking_state{"SCREEN BLINKING STATE", {
    {"OnTimedOut", screen_blink},
    {"HookUp",     screen_hook_up},
}};

const ata_state<screen> screen_no_blinking_state{"SCREEN NO BLINKING STATE", {
    {"HookDown", screen_hook_down},
}};
// clang-format on

std::unique_ptr<screen> create_screen(bool (*is_registered)(int line_id)) {
    static bool created = false;
    if (std::exchange(created, true))
        return nullptr;
    auto lcd = std::make_unique<screen>();
    lcd->is_registered = is_registered;
    display_init(*lcd);
    return lcd;
}

void start_screen(screen& lcd) {
    _ata_load_state(lcd, screen_blinking_state, page_time);
}

void screen_display(screen& lcd, std::string_view text) {
    if (!lcd.display.is_open())
        return;
    lcd.display.request_by_value(begin_text, 1);
    if (!text.empty() && !lcd.display.write(as_bytes(text)) && !lcd.display.gone())
        ATA_SYS_ERROR();
}

} // namespace atactl
