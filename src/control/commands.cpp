#include "control/commands.h"

#include "kit/log.h"
#include "signalling/text_message.h"

namespace sipua {
namespace {

// A command's handler gets the text behind its word.
struct command {
    std::string_view word;
    void (*handler)(line&, std::string_view rest);
};

template <line_event Event>
void event(line& ln, std::string_view) {
    line_change_state(ln, Event);
}

// A digit from 1 to 4 right behind the word picks one of the pending calls.
template <line_event Event>
void selecting(line& ln, std::string_view rest) {
    ln.pending_sel = !rest.empty() && rest[0] >= '1' && rest[0] <= '4' ? rest[0] - '0' : 0;
    line_change_state(ln, Event);
}

std::string_view argument(std::string_view rest) {
    return rest.substr(rest.empty() ? 0 : 1);
}

// Without the blank that stands for the closing newline.
std::string_view value(std::string_view rest) {
    const std::string_view text = argument(rest);
    return text.substr(0, text.size() - (text.ends_with(' ') ? 1 : 0));
}

void no_effect(line&, std::string_view) {}

void fax_tone(line& ln, std::string_view) {
    if (ln.t38)
        line_change_state(ln, LUE_T38);
}

void process_dispatch(line& ln, std::string_view rest) {
    constexpr line_event choices[] = {LUE_DISPATCH_KEEP_HOLD, LUE_DISPATCH_KEEP_REJECT,
                                      LUE_DISPATCH_KEEP_WAIT, LUE_DISPATCH_DROP_ANSWER,
                                      LUE_DISPATCH_HOLD_ANSWER};
    const int choice = to_int(argument(rest));
    if (gi_dispatch && choice >= 1 && choice <= std::ssize(choices))
        line_change_state(ln, choices[choice - 1]);
}

void send_message(line& ln, std::string_view rest) {
    alias_message(ln, argument(rest));
}

void send_read_notice(line& ln, std::string_view rest) {
    alias_notify(ln, argument(rest));
}

void set_calling_name(line& ln, std::string_view rest) {
    ln.rpid = value(rest);
}

void set_calling_number(line&, std::string_view rest) {
    gs_dial_digits = value(rest);
}

// The first whose word begins the text counts.
// clang-format off
constexpr command commands[] = {
    {"hd",         event<LUE_HOOK_ON>},
    {"hu",         event<LUE_HOOK_OFF>},
    {"hf",         selecting<LUE_HOOK_FLASH>},
    {"ssack",      no_effect},
    {":hold",      event<LUE_HOLD>},
    {":transfer",  event<LUE_TRANSFER>},
    {":conf",      event<LUE_CONF>},
    {":logout",    event<LUE_LOGOUT>},
    {":login",     event<LUE_LOGIN>},
    {":btransfer", event<LUE_BLIND_TRANSFER>},
    {":retrieve",  selecting<LUE_RETRIEVE>},
    {"ced",        fax_tone},
    {"DISPATCH",   process_dispatch},
    {"MSG",        send_message},
    {"NTF",        send_read_notice},
    {"DND",        event<LUE_DND>},
    {"RPID",       set_calling_name},
    {"HWF",        event<LUE_HW_FAIL>},
    {"HW",         event<LUE_HW_OK>},
    {"mdebug",     no_effect},
    {"PNUM",       set_calling_number},
};
// clang-format on

// The line end that ends every command, and any other control character, becomes a blank; each
// is logged as it goes.
std::string blank_command(std::string_view received) {
    std::string text(received);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            LOG("replace %#04x with a blank", static_cast<unsigned char>(c));
            c = ' ';
        }
    }
    return text;
}

} // namespace

void line_process_command(line& ln, std::string_view received) {
    received = before(received, '\0');
    const std::string text =
        received.starts_with("MSG") ? std::string(received) : blank_command(received);
    LOG("receive ui: %s\n", text.c_str());
    for (const auto& [word, handler] : commands) {
        if (text.starts_with(word)) {
            handler(ln, std::string_view(text).substr(word.size()));
            return;
        }
    }
    if (!text.empty()) {
        ln.last_input = text;
        line_change_state(ln, LUE_INPUT);
    }
}

} // namespace sipua
