// A whole agent with two lines, registered, under SIP datagrams, link commands and media replies.
// The input is a script, so that the fuzzer can reach into calls. Each step begins with '@':
//   @options LETTERS  only as the first step; see apply_options
//   @lN TEXT          a command on the link of line N
//   @d DATAGRAM       these very bytes
//   @n METHOD URI     a request that starts a dialog
//   @iN METHOD        a request in the Nth latest dialog
//   @rN STATUS        the answer to the Nth latest request
//   @m BYTES          the media process's next reply
//   @w SECONDS        time passes
// Further headers, an empty line and a body may follow @n, @i and @r.
#include "app.h"

#include <unordered_set>

#include "agent_world.h"
#include "check.h"
#include "control/commands.h"
#include "fast_time.h"
#include "model/search.h"
#include "osip/wire.h"
#include "signalling/transport.h"
#include "support/temp_root.h"

using namespace sipua;

namespace {

constexpr size_t most_steps = 48;
constexpr int longest_wait = 200;

constexpr std::pair<const char*, const char*> settings[] = {
    {"SIP_GROUP_NUM", "1"},
    {"SIP_LINE1_GROUP", "0"},
    {"SIP_REGISTRAR", "127.0.0.1:5070"},
    {"SIP_MWI", "1"},
    {"SIP_CONTACT2_GROUP", "0"},
    {"SIP_CONTACT2_DIAL_DIGITS", "101"},
    {"SIP_CONTACT2_DIAL_DIGITS_2", "102"},
    {"SIP_CONTACT3_GROUP", "0"},
    {"SIP_CONTACT3_DIAL_DIGITS", "103"},
    {"SIP_CONTACT3_FORWARD_TYPE", "4"},
    {"SIP_CONTACT3_FORWARD_NUMBER", "300"},
};

void apply_options(std::string_view letters) {
    const auto has = [&](char letter) { return letters.find(letter) != std::string_view::npos; };
    gi_syscfg_type = settings_source::environment;
    gi_omode = to_int(letters);
    gi_old_ui = has('c') ? ui_dialect::ccp : has('o') ? ui_dialect::reduced : ui_dialect::standard;
    gi_p2p = has('p') ? p2p_mode::allowed : p2p_mode::off;
    gi_outband_dtmf_type = has('i') ? dtmf_info_event : dtmf_rfc2833;
    gi_user_type = has('u') ? 2 : 0;
    gi_reg_mode = has('r');
    gi_mul_svr = has('s');
    gi_mul_num = has('n');
    gi_backup_svr = has('b');
    gi_pending_lbc = has('l');
    gi_dispatch = has('d');
    gi_early_media = has('e');
    gi_ignore_contact = has('g');
    gi_spam_filter = has('f');
    osip_pound_as_alphanum = has('#');
    gi_t38 = true;
    gi_set_ptime = -1;
    gs_dial_digits.clear();
}

void prepare_once() {
    static const temp_root root;
    root.write("/etc/resolv.conf", "");
    root.write("/etc/hosts", "127.0.0.1 peer\n");
    for (const auto& [key, value] : settings)
        ::setenv(key, value, 1);
    start_media_process(2);
}

// The peer's view of a dialog.
struct known_dialog {
    std::string call_id;
    std::string from;
    std::string to;
    std::string via;
    uint32_t cseq;
};

std::string tagged(const osip_from_t* address) {
    return address_text(address) + (tag_of(address).empty() ? ";tag=peer" : "");
}

std::string via_of(const osip_message_t& message) {
    const auto* via = item_at<osip_via_t>(message.vias, 0);
    return text_of(make_with<sip_text>(osip_via_to_str, via).get());
}

template <typename T>
T* latest(std::vector<T>& items, size_t skipped) {
    return skipped < items.size() ? &items[items.size() - 1 - skipped] : nullptr;
}

class script_runner {
public:
    script_runner() {
        check(app_init(root_, {}));
        pass(1ms);
        catch_up();
        for (size_t i = 0; i < requests_.size(); ++i)
            reply(i, "200 OK\nExpires: 3600");
        pass(1100ms);
    }

    void run(std::string_view step) {
        const std::string_view word = before(step, ' ');
        const std::string_view rest = after(step, ' ');
        const size_t index = word.size() > 1 ? word[1] & 3 : 0;
        if (word.starts_with('l'))
            line_process_command(*phone_lines(root_.phone)[index % 2], std::string(rest) + "\n");
        else if (word.starts_with('d'))
            transport_process(root_.phone, as_bytes(rest));
        else if (word.starts_with('n'))
            start_dialog(rest);
        else if (word.starts_with('i'))
            continue_dialog(index, rest);
        else if (word.starts_with('r'))
            reply(index, rest);
        else if (word.starts_with('m'))
            replace_next_media_reply(rest);
        else if (word.starts_with('w'))
            pass(seconds(std::clamp(to_int(rest), 0, longest_wait)));
        pass(1ms);
    }

private:
    void pass(milliseconds duration) {
        for (time_point end = monotonic_now() + duration, before = {}; monotonic_now() < end;) {
            if (monotonic_now() - before < 1ms)
                skip_to_a_close_stack_timer(end);
            before = monotonic_now();
            app_run_once(root_, time_until(end));
        }
        std::ranges::move(std::exchange(world_.sip_sent, {}), std::back_inserter(unread_));
        // Only the CCP dialect has messages of several lines.
        for (const std::string& text : std::exchange(world_.link_sent, {}))
            check(gi_old_ui == ui_dialect::ccp || !contains(text, "\n"));
    }

    // The loop waits whole milliseconds, and polls without a wait while a stack timer is less than
    // one away; on a board that takes what remains of the millisecond, here a pass for each
    // microsecond. Only a pass that waited for nothing can be such a spin. The clock goes on to
    // the first thing that the spin would meet: the stack timer, or before it one of the agent's
    // own timers, a deadline or a cached name's expiry in the resolver, or the last microsecond of
    // the pass.
    void skip_to_a_close_stack_timer(time_point end) {
        timeval wait{};
        osip_timers_gettimeout(root_.phone.stack.get(), &wait);
        const std::chrono::microseconds until =
            seconds(wait.tv_sec) + std::chrono::microseconds(wait.tv_usec);
        if (until <= 0us || until >= 1ms)
            return;
        const time_point now = monotonic_now();
        time_point next = std::min(now + until, end - 1us);
        if (const ktimer_item* timer = klist_first(root_.timers.items))
            next = std::min(next, timer->expiry);
        for (const wait_item& lookup : root_.resolver.pending)
            next = std::min(next, lookup.deadline);
        for (const lookup_item& name : root_.resolver.cache)
            next = std::min(next, name.expiry.value_or(next));
        if (next > now)
            skip_time(std::chrono::duration_cast<std::chrono::microseconds>(next - now));
    }

    // What the agent sent is read only when a step needs to know its dialogs or requests.
    void catch_up() {
        for (const std::string& datagram : std::exchange(unread_, {}))
            learn_from(parse_sip_datagram(datagram));
    }

    void learn_from(sip_event sent) {
        if (!sent)
            return;
        const osip_message_t& message = *sent->sip;
        const bool ours = message.status_code == 0;
        const std::string call_id = call_id_of(message);
        const auto same_call = [&](const known_dialog& dialog) {
            return dialog.call_id == call_id;
        };
        if (method_of(message) == "INVITE" && std::ranges::none_of(dialogs_, same_call))
            dialogs_.push_back({call_id, tagged(ours ? message.to : message.from),
                                tagged(ours ? message.from : message.to), via_of(message), 1});
        // A request that the agent sends again has the Via and the method of its first sending.
        if (ours && method_of(message) != "ACK" &&
            sent_requests_.insert(via_of(message) + ' ' + method_of(message)).second)
            requests_.push_back(std::move(sent));
    }

    // `script` is the step's text, whose first line has been used already.
    void deliver(const std::string& start, const known_dialog& dialog, std::string_view method,
                 std::string_view script) {
        const std::string text = replace_all(std::string(script) + "\n", "\n", "\r\n");
        const size_t split = std::min(text.find("\r\n\r\n"), text.size() - 2) + 2;
        const std::string body = text.substr(std::min(split + 2, text.size()));
        std::string message = start + "\r\nVia: " + dialog.via + "\r\nFrom: " + dialog.from +
                              "\r\nTo: " + dialog.to + "\r\nCall-ID: " + dialog.call_id;
        message += strfmt("\r\nCSeq: %u %s\r\n", dialog.cseq, std::string(method).c_str());
        message += after(text.substr(0, split), '\n');
        message += strfmt("Content-Length: %zu\r\n\r\n", body.size()) + body;
        transport_process(root_.phone, as_bytes(message));
    }

    std::string new_via() {
        return strfmt("SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK%d", ++serial_);
    }

    void start_dialog(std::string_view script) {
        catch_up();
        const std::string start(before(script, '\n'));
        const known_dialog dialog{strfmt("call%zu", dialogs_.size()),
                                  "\"Bob\" <sip:200@peer>;tag=peer", "<sip:101@peer>", new_via(),
                                  1};
        deliver(start + " SIP/2.0", dialog, before(start, ' '), script);
    }

    void continue_dialog(size_t index, std::string_view script) {
        catch_up();
        known_dialog* dialog = latest(dialogs_, index);
        if (!dialog)
            return;
        const std::string method(before(script, '\n'));
        if (method != "ACK" && method != "CANCEL") {
            ++dialog->cseq;
            dialog->via = new_via();
        }
        deliver(method + " sip:101@127.0.0.1 SIP/2.0", *dialog, method, script);
    }

    void reply(size_t index, std::string_view script) {
        catch_up();
        const sip_event* request = latest(requests_, index);
        if (!request)
            return;
        const osip_message_t& sent = *(*request)->sip;
        deliver("SIP/2.0 " + std::string(before(script, '\n')),
                {call_id_of(sent), address_text(sent.from), tagged(sent.to), via_of(sent),
                 cseq_of(sent)},
                method_of(sent), script);
    }

    agent_world world_;
    app root_;
    std::vector<std::string> unread_;
    std::vector<sip_event> requests_;
    std::unordered_set<std::string> sent_requests_;
    std::vector<known_dialog> dialogs_;
    int serial_ = 0;
};

} // namespace

// Each input makes and ends a whole agent, and AddressSanitizer keeps the stack of every allocation
// for good: with its usual 30 frames the distinct stacks grow the process by some 20 MB a minute.
// A finding is read again with ASAN_OPTIONS=malloc_context_size=30, for the whole report.
extern "C" const char* __asan_default_options() {
    return "malloc_context_size=1";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    prepare_once();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr std::string_view options = "@options ";
    std::string_view script = as_text({data, size});
    apply_options(script.starts_with(options) ? before(script, '\n').substr(options.size()) : "");
    script_runner runner;
    // What is no script, such as a message from RFC 4475, is one datagram.
    if (!script.starts_with('@'))
        runner.run("d " + std::string(script));
    for (size_t steps = 0; script.starts_with('@') && steps < most_steps; ++steps) {
        const size_t end = std::min(script.find("\n@"), script.size());
        runner.run(script.substr(1, end - 1));
        script.remove_prefix(std::min(end + 1, script.size()));
    }
    return 0;
}
