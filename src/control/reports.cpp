#include "control/reports.h"

namespace sipua {
namespace {

using enum ui_dialect;

constexpr size_t longest_display = 127;
constexpr size_t longest_state_text = 511;
constexpr const char* not_logged_in = "reason: NOT LOGIN\n";

struct busy_text {
    int code;
    const char* text;
};

constexpr busy_text ict_4xx_err[] = {
    {status::not_found, "VACANT NUMBER"},
    {status::request_timeout, "NO ANSWER"},
    {status::address_incomplete, "PARTIAL DIAL"},
};

std::string busy_display(const line& ln) {
    const auto* row = std::ranges::find(ict_4xx_err, ln.fail_code, &busy_text::code);
    return row == std::end(ict_4xx_err) ? "LINE BUSY" : row->text;
}

std::string number_text(const line& ln) {
    const auto id = get_line_id(ln);
    const std::string user = line_get_user_name(ln);
    return id ? cut(strfmt("#%d%s", *id, user.c_str()), longest_display) : user;
}

std::string duration_text(const line& ln) {
    return std::to_string(ln.call ? call_duration(*ln.call) : 0);
}

std::string caller_id(const line& ln) {
    return "ci(" + number_text(ln) + "," + line_get_display_name(ln) + ")";
}

std::string ring(const line& ln) {
    return strfmt("rg%d", ln.ring);
}

std::string callstate(const line& ln) {
    return "callstate " + line_get_user_name(ln) + "," + line_get_display_name(ln) + "," +
           duration_text(ln);
}

std::string party_lines(const line& ln) {
    return "number: " + line_get_user_name(ln) + "\nname: " + line_get_display_name(ln) + "\n";
}

// Without the last newline, which some reports go without.
std::string call_lines(const line& ln) {
    return party_lines(ln) + "duration: " + duration_text(ln);
}

std::string connecting_display(const line& ln) {
    return cut("display CONNECTING " + ln.dial, longest_display);
}

// The state text is cut to the limit, which mode 2 makes that of a display.
void report_connecting_within(line& ln, size_t longest_text) {
    say(ln, standard, {"ss", connecting_display(ln)});
    set_state_text(ln, cut("number: " + ln.dial + "\n", longest_text));
}

void show_pending_unless_reduced(line& ln) {
    if (gi_old_ui != reduced)
        line_show_pending_call(ln);
}

void report_used(line& ln) {
    report_used_alias_state(ln, "USED", line_get_user_name(ln));
}

// How a report of the call now in use ends.
void report_active_call(line& ln, const std::string& state_text) {
    set_state_text(ln, state_text);
    line_show_pending_call(ln);
    report_used(ln);
}

void report_fresh_call(line& ln, const std::string& state_text) {
    set_state_text(ln, state_text);
    show_pending_unless_reduced(ln);
}

} // namespace

std::string number_of(const call& c) {
    return c.dialled.empty() ? call_get_user_name(c) : c.dialled;
}

void report_registered(line& ln) {
    const alias* account = get_registered_alias(group_of(ln));
    const bool named = account && account->state == registration::registered;
    say(ln, standard, {named ? strfmt("SVRD%d", account->i_id) : "SVRD"});
    say(ln, reduced, {"LOGIN"});
}

void report_registered_off_hook(line& ln) {
    say(ln, standard, {"SVRD", "dial", "dl"});
    say(ln, reduced, {"LOGIN"});
}

void report_unregistered(line& ln) {
    say(ln, standard, {"RSIP"});
    say(ln, reduced, {"FAIL"});
}

void report_unregistered_off_hook(line& ln) {
    report_unregistered(ln);
    say(ln, standard, {"idle", "bz"});
    set_state_text(ln, not_logged_in);
}

void report_no_service(line& ln) {
    say(ln, standard, {"idle", "bz"});
    say(ln, reduced, {"hu"});
    set_state_text(ln, not_logged_in);
}

void report_login_problem(line& ln, const char* word) {
    say(ln, standard, {word});
}

void report_idle(line& ln) {
    say(ln, standard, {"idle"});
    show_pending_unless_reduced(ln);
}

void report_dial_abandoned(line& ln) {
    say(ln, standard, {"ss"});
    report_idle(ln);
}

void report_record(line& ln) {
    send_call_record(ln, record_of(ln), get_line_id(ln));
}

void report_idle_with_record(line& ln) {
    if (gi_old_ui == ccp)
        report_record(ln);
    report_idle(ln);
    if (gi_old_ui == standard)
        report_record(ln);
}

void report_attempt_abandoned(line& ln) {
    if (gi_old_ui == standard)
        report_idle(ln);
    report_record(ln);
}

void report_dial_tone(line& ln) {
    say(ln, standard, {"dial", "dl"});
    say(ln, reduced, {"dl"});
}

void report_connecting(line& ln) {
    report_connecting_within(ln, longest_state_text);
}

void mode2_report_connecting(line& ln) {
    report_connecting_within(ln, longest_display);
}

void report_call_placed(line& ln) {
    report_connecting(ln);
    if (gi_virtual_rb_tone)
        say(ln, standard, {"wt"});
}

void report_call_not_placed(line& ln, bool for_lack_of_account) {
    say(ln, standard,
        {"ss", for_lack_of_account ? "display NOT REGISTERED" : "display LINE ERROR", "bz"});
}

void report_ring_back(line& ln) {
    say(ln, standard, {"wt"});
    say(ln, reduced, {"wt"});
}

void report_remote_answer(line& ln) {
    say(ln, standard, {"ss", callstate(ln)});
    report_fresh_call(ln, call_lines(ln) + "\n");
    say(ln, standard, {"CONNECTED"});
    report_used(ln);
}

void report_busy(line& ln, line_state reached) {
    const std::string text = busy_display(ln);
    if (reached == LS_DIALING) {
        say(ln, standard, {"display " + text, "bz"});
        set_state_text(ln, text + "\n");
    } else {
        say(ln, standard, {"bz", "display " + text});
        set_state_text(ln, "reason: " + text + (reached == LS_REMOTE_IN_PROG ? "\n" : ""));
    }
    say(ln, reduced, {"REASON LINEBUSY", "hu"});
    if (reached != LS_DIALING || gi_old_ui != standard || !line_get_user_name(ln).empty())
        report_record(ln);
}

void report_timeout(line& ln, line_state reached) {
    if (reached == LS_REMOTE_IN_PROG)
        say(ln, standard, {"bz", "display CALL END"});
    else
        say(ln, standard, {"display CALL END", "bz"});
    say(ln, reduced, {"REASON CALLEND", "hu"});
    set_state_text(ln, "reason: TIME OUT\n");
    report_record(ln);
}

void report_incoming_call(line& ln) {
    say(ln, standard, {caller_id(ln), ring(ln)});
    say(ln, reduced, {caller_id(ln)});
    set_state_text(ln,
                   "nunmber: " + number_text(ln) + "\nname: " + line_get_display_name(ln) + "\n");
}

void report_incoming_call_off_hook(line& ln) {
    say(ln, standard, {"idle", caller_id(ln), ring(ln)});
}

void report_answered(line& ln) {
    say(ln, standard, {"ss", "CONNECTED", callstate(ln)});
    report_fresh_call(ln, call_lines(ln) + "\n");
    report_used(ln);
}

void report_missed(line& ln) {
    say(ln, standard, {"ss"});
    say(ln, reduced, {"hu"});
    report_idle_with_record(ln);
}

void report_ringing_given_up(line& ln) {
    line_ui_cmd(ln, "ss");
    report_idle(ln);
}

void report_call_state(line& ln) {
    say(ln, standard, {callstate(ln)});
    report_active_call(ln, call_lines(ln));
}

void report_call_ended(line& ln, const call_record& record) {
    say(ln, standard, {"bz", "display CALL END"});
    say(ln, reduced, {"REASON CALLEND", "hu"});
    send_call_record(ln, record, get_line_id(ln));
}

void report_call_broken(line& ln) {
    say(ln, standard, {"display CALL END"});
    report_record(ln);
    say(ln, standard, {"bz"});
    say(ln, reduced, {"REASON CALLEND", "hu"});
}

void report_held_by_peer(line& ln) {
    if (gi_lc_music_on_hold)
        say(ln, standard, {"music"});
}

void report_resumed_by_peer(line& ln) {
    say(ln, standard, {"ss"});
    set_state_text(ln, call_lines(ln) + "\n");
}

void report_holding(line& ln, const call& held) {
    say(ln, standard, {"LED:ON", "display HOLDING", "ss"});
    set_state_text(ln, "number: " + number_of(held));
}

void report_second_dial_tone(line& ln, const char* reason) {
    say(ln, standard, {"LED:ON", "dial", "dl"});
    set_state_text(ln, strfmt("reason: %s\n", reason));
}

void report_dial_tone_while_holding(line& ln) {
    say(ln, standard, {"dial", "dl"});
    set_state_text(ln, "reason: hold\n");
}

void report_taken_back(line& ln) {
    say(ln, standard, {"ss", callstate(ln)});
    report_active_call(ln, call_lines(ln) + "\n");
}

void report_returned_while_dialling(line& ln) {
    line_ui_cmd(ln, "ss");
    report_call_state(ln);
}

void report_returned_while_holding(line& ln) {
    line_ui_cmd(ln, "ss");
    say(ln, standard, {callstate(ln)});
    say(ln, ccp, {"CONNECTED\nreason: retrieve\n" + call_lines(ln) + "\n"});
    report_used(ln);
}

void report_returned_while_idle(line& ln) {
    say(ln, standard, {"SCRI PICK UP TO RECONNECT " + line_get_user_name(ln), "lchold"});
    set_state_text(ln, party_lines(ln));
}

void report_reconnected(line& ln) {
    say(ln, standard, {"dial", "ss", callstate(ln)});
    report_fresh_call(ln, call_lines(ln));
    report_used(ln);
}

void report_transfer_target(line& ln) {
    say(ln, standard, {"ss", "display HANGUP FOR BLNDXFR"});
    set_state_text(ln, "message: HANGUP FOR BLIND TRANSFER\n");
}

void report_transfer_started(line& ln) {
    say(ln, standard, {"idle"});
    line_show_pending_call(ln);
}

void report_transfer_failed(line& ln) {
    say(ln, standard, {"rg1", "display TRANSFER FAILED"});
}

void report_given_back(line& ln) {
    say(ln, standard, {"ss", "dial", callstate(ln)});
    report_active_call(ln, call_lines(ln) + "\n");
}

void report_ring_back_ended(line& ln) {
    report_dial_abandoned(ln);
    say(ln, reduced, {"hu"});
}

void report_referring(line& ln) {
    say(ln, standard, {"ss", "display REFERING"});
}

void report_conference(line& ln, const call& partner) {
    line_ui_cmd(ln, "CONF(" + line_get_user_name(ln) + "," + call_get_user_name(partner) + ")");
}

void report_conference_left(line& ln) {
    line_ui_cmd(ln, "callstate " + line_get_user_name(ln) + ",," + duration_text(ln));
}

void mode5_report_connecting(line& ln) {
    if (!ln.pending.empty()) {
        line_ui_cmd(ln, "ss");
        line_ui_cmd(ln, "display PRESS 'Esc' FOR UNATTENDED TRANSFER");
        return;
    }
    say(ln, standard, {"ss", connecting_display(ln)});
    say(ln, ccp, {"CONNECTING\nreason: call\n"});
}

void mode5_report_transfer_target(line& ln) {
    say(ln, standard, {"ss", "display HANGUP FOR BLNDXFR"});
    say(ln, ccp, {"TRANSFERING\nmessage: HANGUP FOR BLIND TRANSFER\n"});
}

void mode5_report_holding(line& ln) {
    say(ln, standard, {"LED:ON", "display HOLDING", "ss"});
    say(ln, ccp, {"IDLE\nreason: hold\n"});
}

void mode5_report_second_dial_tone(line& ln) {
    say(ln, standard, {"LED:ON", "dial", "dl"});
    say(ln, ccp, {"DIAL\nreason: hold\n"});
}

void mode5_report_hold_refused(line& ln) {
    say(ln, standard, {callstate(ln)});
    report_used(ln);
}

void mode5_report_call_ended(line& ln, const call_record& record) {
    if (gi_old_ui != ccp) {
        report_call_ended(ln, record);
        return;
    }
    line_ui_cmd(ln, "CALLEND\n");
    line_ui_cmd(ln, "CDR\n" + record_fields(record));
}

void mode5_report_attempt_abandoned(line& ln) {
    line_ui_cmd(ln, "ss");
    line_ui_cmd(ln, "idle");
    line_show_pending_call(ln);
    line_ui_cmd(ln, build_cdr_1(record_of(ln), get_line_id(ln)));
}

} // namespace sipua
