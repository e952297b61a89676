// One telephone port: its calls, its links to the channel controller and the media process, and
// its state. The state tables are in control/; signalling reaches them only by raising events.
#pragma once

#include "kit/klist.h"
#include "media/mgcli.h"
#include "model/ct_session.h"
#include "model/line_state.h"
#include "osip/rfc3264.h"

namespace sipua {

struct group;

// What the line's calls are for.
enum class call_purpose {
    ordinary,
    transfer,  // the number dialled next is the target for the held call
    conference // mode 2: the server has been asked for one
};

struct line : obj_header {
    using state_type = line_state;
    using event_type = line_event;
    static constexpr std::string_view type = "line";
    line(group& owner, int line_id);
    ~line();

    const int id; // from 1
    line_state state;
    bool t38 = false;

    std::string ui_address; // empty for the console
    std::string ui_local_path;
    int ui_sock = -1;
    socket_address ui_peer; // empty when ui_sock is connected
    std::string state_text; // what the next CCP state message will say

    std::string mg_address;
    std::unique_ptr<sipua::mgcli> mgcli; // null until the media process has been reached
    sipua::codec_set codec_set;

    sipua::alias* alias = nullptr;                               // the account in use
    std::unique_ptr<sipua::call> call;                           // the current one, if any
    klist<sipua::call> pending{klist_kind::unordered, call_cmp}; // waiting, held, in conference
    klist<ct_session> ct_sessions;

    call_purpose transfer = call_purpose::ordinary;
    bool held_by_flash = false;
    int pending_sel = 0; // the account or number that the last flash or retrieve named, or 0
    int ring = 1;        // cadence of the incoming call
    int fail_code = 0;   // the 4xx that ended the last attempt
    std::string last_input;
    std::string dial; // the number being called
    std::string transfer_target;
    std::string rpid; // our name for the Remote-Party-ID of the next call
};

// The tables of the operation mode; set once at start-up.
inline const state_handle<line>* line_state_handle = nullptr;

// Whether the line took a transition. The handler may have ended any of the line's calls.
bool line_change_state(line& ln, line_event event);

// Raises an event that ends the current call, and releases the call if the handler has not.
void line_end_call(line& ln, line_event event);

// Takes a current or pending call away from the line; null when it is neither.
std::unique_ptr<call> line_take_call(line& ln, const call& c);

// The current call, then the pending ones.
std::vector<call*> line_calls(const line& ln);

// The same, and those that its transfer sessions own.
std::vector<call*> line_all_calls(const line& ln);

// Compare functions over lines.
int line_search_idle(const line& ln); // free for a new call
int line_search_error_idle(const line& ln);
int match_idle_line_by_id(const line& ln, int64_t id);
int line_search_dialog_uas(const line& ln, const osip_message_t& request);

// The first of those with the fewest pending calls; there must be a line.
line& line_search_min_pending(const klist<line>& lines);

// The remote party of the current call; the number being called until there is a dialog.
std::string line_get_user_name(const line& ln);
std::string line_get_display_name(const line& ln);

// With several accounts or numbers, the digit that selects the one in use.
std::optional<int> get_line_id(const line& ln);

} // namespace sipua
