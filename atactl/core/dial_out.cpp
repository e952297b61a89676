#include "core/dial_out.h"

#include "base/settings.h"
#include "core/link.h"
#include "core/registry.h"
#include "platform/debug_log.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace atactl {
namespace {

constexpr size_t longest_map_file = 4095;
constexpr size_t longest_dial_string = 31;

std::string d_plan_b;
bool digit_map_loaded = false;

bool use_load_digit_map() {
    return digit_map_loaded && setting_on("USE_LOADED_DIGIT_MAP");
}

std::string get_digit_map(const std::string& rest) {
    return cut(d_plan_b + rest, longest_digit_map);
}

std::optional<tone> refusal(const fxs_channel& channel, std::string_view number) {
    if (number.empty() || (!channel.registered && is_sip_p2p() && !is_ipaddr(number)))
        return tone::busy;
    if (!bill_dial_enable(channel.billing.get()))
        return tone::billing_refused;
    return std::nullopt;
}

// The rule that completed the number rewrites it, or else the first that applies.
std::optional<route> apply_plan(const fxs_channel& channel, std::string& number,
                                const std::string& rule) {
    const std::string own_plan = get_prefix(channel.line_id);
    const std::string plan = use_load_digit_map() ? get_digit_map(own_plan) : own_plan;
    if (!get_prefix_mode(plan) || is_h323_group_mode())
        return std::nullopt;
    return dial_plan_matching(number, rule.empty() ? plan : rule, get_fxo() != nullptr);
}

} // namespace

void load_digit_map() {
    const auto text = read_file(ata_path("/tmp/digit_map"));
    if (!text)
        return;
    if (text->empty()) {
        ATA_LOG("No digit map loaded!");
        return;
    }
    d_plan_b = parse_dial_plan(cut(*text, longest_map_file));
    digit_map_loaded = true;
}

bool number_is_complete(fxs_channel& channel) {
    std::string plan = get_prefix(channel.line_id);
    if (use_load_digit_map())
        plan += "|" + d_plan_b;
    return match_dial_rule(channel.dialling, plan, channel.input) != match::none;
}

bool fxs_dial_out(fxs_channel& channel, std::string number) {
    // What was matched belongs to this number. Left behind, a pattern whose head it had keyed
    // would hold back every rule of the next number.
    const dial_match matched = std::exchange(channel.dialling, {});
    if (const auto refused = refusal(channel, number)) {
        gen_tone(channel.audio, *refused);
        return false;
    }
    if (apply_plan(channel, number, matched.rule) == route::pstn)
        return true;

    std::string& dialled = channel.dialled_number;
    dialled = cut(get_predial(channel.line_id) + number, longest_dial_string);
    if (dialled.ends_with('#') && !pound_key_as_digit())
        dialled.pop_back();
    ATA_LOG("dial out: %s", dialled.c_str());
    unix_write(channel, dialled);
    return true;
}

} // namespace atactl
