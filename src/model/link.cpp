#include "model/link.h"

#include "model/phone.h"

namespace sipua {
namespace {

constexpr size_t longest_ccp_message = 511;
constexpr size_t longest_ccp_info = 255;

struct line_state_cmd {
    line_state state;
    const char* name;
};

constexpr line_state_cmd line_state_cmd_array[] = {
    {LS_START_IN_PROGRESS, "START-IN-PROGRESS"},
    {LS_REGISTRY_FAIL, "REGISTRY-FAIL"},
    {LS_IDLE, "IDLE"},
    {LS_IDLE_ERROR, "IDLE-ERROR"},
    {LS_DIAL, "DIAL"},
    {LS_DIAL_ERROR, "DIAL-ERROR"},
    {LS_DIALING, "DIALING"},
    {LS_REMOTE_BUSY, "REMOTE-BUSY"},
    {LS_REMOTE_RINGING, "REMOTE-RINGING"},
    {LS_REMOTE_IN_PROG, "REMOTE-IN-PROG"},
    {LS_CONNECTED, "CONNECTED"},
    {LS_CALL_END, "CALL-END"},
    {LS_RINGING, "RINGING"},
    {LS_RETRIEVING, "RETRIEVING"},
    {LS_HOLDING, "HOLDING"},
    {LS_HELD, "HELD"},
    {LS_CT_DIAL, "CT-DIAL"},
    {LS_CT_WAITING, "CT-WAITING"},
    {LS_CONF_WAITING, "CONF-WAITING"},
    {LS_CT_FAILED, "CT-FAILED"},
    {LS_LOCAL_CONF, "LOCAL-CONF"},
    {LS_LOGOUT, "LOGOUT"},
};

const char* state_name(line_state state) {
    const auto* row = std::ranges::find(line_state_cmd_array, state, &line_state_cmd::state);
    return row == std::end(line_state_cmd_array) ? "UNKNOWN" : row->name;
}

std::string build_ccp_message(const char* kind, const std::string& body) {
    return cut(strfmt("%s CCP/1.0\n%s\n", kind, body.c_str()), longest_ccp_message);
}

std::string build_state_message(const char* name, const std::string& text) {
    return build_ccp_message("STATE", strfmt("phone-state: %s\n%s\n", name, text.c_str()));
}

std::string build_register_state(const char* state) {
    return build_ccp_message("INFO", strfmt("info-type: REGISTER\nstate: %s\n", state));
}

void append_state_text(line& ln, const std::string& text) {
    set_state_text(ln, ln.state_text + text);
}

std::optional<int> identity_digit(const call& c) {
    if (gi_mul_svr && c.alias)
        return selecting_digit(*c.alias);
    if (gi_mul_num && c.contact)
        return selecting_digit(*c.contact);
    return std::nullopt;
}

void show_pending_call(const call& pending, line& ln) {
    const char* word = pending.pending_type == pending_role::waiting ? "INCOMING" : "PENDING";
    if (const auto digit = identity_digit(pending))
        line_ui_cmd(ln, strfmt("LINE%d %s %s", *digit, word, call_get_user_name(pending).c_str()));
    else if (gi_p2p != p2p_mode::off && !pending.alias)
        line_ui_cmd(ln, strfmt("LINE1 %s P2P", word));
}

} // namespace

void line_ui_cmd(line& ln, std::string_view text) {
    ksock_sendto(app_of(ln).sockets, ln.ui_sock, as_bytes(std::string(text) + '\0'), ln.ui_peer);
}

void group_ui_cmd(const group& grp, std::string_view text) {
    for (line& ln : grp.lines)
        line_ui_cmd(ln, text);
}

void say(line& ln, ui_dialect dialect, std::initializer_list<std::string> texts) {
    if (gi_old_ui != dialect)
        return;
    for (const std::string& text : texts)
        line_ui_cmd(ln, text);
}

void set_state_text(line& ln, std::string_view text) {
    if (gi_old_ui == ui_dialect::ccp)
        ln.state_text = cut(text, longest_ccp_message);
}

void line_send_state(line& ln) {
    if (gi_old_ui == ui_dialect::ccp)
        line_ui_cmd(ln,
                    build_state_message(state_name(ln.state), std::exchange(ln.state_text, {})));
}

call_record record_of(const call& c) {
    return {c.outgoing, call_get_user_name(c), call_get_display_name(c), c.start_time,
            call_duration(c)};
}

call_record record_of(const line& ln) {
    call_record record = ln.call ? record_of(*ln.call) : call_record{true, {}, {}};
    record.number = line_get_user_name(ln);
    return record;
}

std::string record_fields(const call_record& record) {
    return strfmt("direction: %s\nnumber: %s\nname: %s\nstart: %jd\nduration: %jd\n",
                  record.outgoing ? "OUT" : "IN", record.number.c_str(), record.name.c_str(),
                  record.start, record.duration);
}

std::string build_cdr(const call_record& record) {
    const std::string body = "info-type: CDR\n" + record_fields(record);
    return build_ccp_message("INFO", cut(body, longest_ccp_info));
}

std::string build_cdr_1(const call_record& record, std::optional<int> line_id) {
    const std::string selection = line_id ? strfmt("#%d", *line_id) : "";
    return strfmt("CDR %s %s%s \"%s\" %jd %jd", record.outgoing ? "O" : "I", selection.c_str(),
                  record.number.c_str(), record.name.c_str(), record.start, record.duration);
}

void send_call_record(line& ln, const call_record& record, std::optional<int> line_id) {
    say(ln, ui_dialect::standard, {build_cdr_1(record, line_id)});
    say(ln, ui_dialect::ccp, {build_cdr(record)});
}

void report_registration(const group& grp, std::string_view standard_text) {
    for (line& ln : grp.lines) {
        say(ln, ui_dialect::standard, {std::string(standard_text)});
        say(ln, ui_dialect::ccp, {build_register_state("LOGIN")});
    }
}

void report_used_alias_state(line& ln, std::string_view word, std::string_view text) {
    if (const auto digit = ln.call ? identity_digit(*ln.call) : std::nullopt)
        line_ui_cmd(ln, strfmt("LINE%d ", *digit).append(word).append(" ").append(text));
}

void line_show_pending_call(line& ln) {
    if (ln.pending.empty()) {
        say(ln, ui_dialect::standard, {"SCRI", "LED:OFF"});
        append_state_text(ln, "pending: \n");
        if (has_several_identities())
            line_ui_cmd(ln, "LINEX NOPEND");
    } else if (gi_pending_lbc) {
        line_ui_cmd(ln, "LINEX NOPEND");
        for (const call& pending : ln.pending)
            show_pending_call(pending, ln);
    } else {
        const std::string user = call_get_user_name(*klist_first(ln.pending));
        say(ln, ui_dialect::standard, {"SCRI " + user + " pending", "LED:ON"});
        append_state_text(ln, "pending: " + user + "\n");
    }
}

} // namespace sipua
