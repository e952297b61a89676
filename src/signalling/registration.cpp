#include "signalling/registration.h"

#include <cstdlib>
#include <ctime>
#include <utility>

#include "kit/log.h"
#include "model/link.h"
#include "model/search.h"
#include "signalling/digest.h"
#include "signalling/sipmsg.h"
#include "signalling/transactions.h"

namespace sipua {
namespace {

constexpr milliseconds retry_after_refusal = 5s;
constexpr milliseconds retry_after_challenge = 4s;
constexpr int quick_challenge_retries = 4;
// A server that raises its minimum with every answer gets no more than these at once.
constexpr int quick_brief_retries = 2;
constexpr milliseconds retry_without_login = 120s;
constexpr int tolerated_refusals = 2;
constexpr seconds long_expiry = 300s;

constexpr milliseconds first_options_delay = 1s;
constexpr milliseconds options_interval = 90s;
constexpr milliseconds options_wait = 5s;

bool backup_mode() {
    return (gi_backup_svr || gi_pmode == 2) && !gi_mul_svr;
}

// Whether a user is there to be asked for credentials.
bool login_mode() {
    return gi_pmode == 2 || gi_login_logout;
}

// How the link names an account, or with several numbers one of those.
int announced_id(const contact& number) {
    return gi_mul_num ? selecting_digit(number) + 1 : alias_of(number).i_id;
}

alias* next_account(const alias& account) {
    return klist_next(group_of(account).accounts, account);
}

int contact_register_timer(contact& number) {
    number.registering = true;
    alias_register_send(number);
    return timer_done;
}

int alias_register_timer(alias& account) {
    for (contact& number : account.numbers) {
        if (gi_mul_num && !number.registering)
            group_ui_cmd(group_of(account), strfmt("RSIP%d", announced_id(number)));
        contact_register_timer(number);
    }
    return timer_done;
}

void register_after(alias& account, milliseconds delay) {
    ktimer_rearm(timers_of(account), delay, alias_register_timer, account);
}

void register_after(contact& number, milliseconds delay) {
    ktimer_rearm(timers_of(number), delay, contact_register_timer, number);
}

void stop_registering(alias& account) {
    ktimer_reset(timers_of(account), alias_register_timer, account);
    for (contact& number : account.numbers)
        ktimer_reset(timers_of(account), contact_register_timer, number);
}

void start_registering(alias& account) {
    account.register_expires = account.configured_expires;
    register_after(account, 0ms);
}

// An expiry of 0 would give no wait at all, and so a flood of REGISTERs.
milliseconds part_of(seconds expiry, int percent) {
    return expiry > 0s ? milliseconds(expiry) * percent / 100 : gi_register_retry_interval;
}

milliseconds refresh_interval(seconds expiry) {
    return part_of(expiry, gi_exp_mode != 0 && expiry >= long_expiry ? 30 : 50);
}

void alias_options_send(contact& number) {
    phone_send_request(phone_of(number), build_options_msg(number));
}

int alias_options_timer(alias& account) {
    const bool registered = account.state == registration::registered;
    if (registered) {
        for (contact& number : account.numbers)
            alias_options_send(number);
    } else {
        LOG("Alias not registered!");
    }
    ktimer_rearm(timers_of(account), registered ? options_interval : options_wait,
                 alias_options_timer, account);
    return timer_done;
}

enum class credentials { none, added, failed };

credentials add_saved_credentials(osip_message_t& request, const contact& number) {
    const bool server = number.www_authenticate != nullptr;
    if (!server && !number.proxy_authenticate)
        return credentials::none;
    if (server ? add_www_auth(request, number, nullptr, number.www_authenticate.get())
               : add_proxy_auth(request, number, nullptr, number.proxy_authenticate.get()))
        return credentials::added;
    LOG("%s", server ? "add www authorization error!" : "add proxy authorization error!");
    return credentials::failed;
}

// This provider wants all old bindings removed first, and the new one only with credentials.
void add_star_binding(osip_message_t& request, const contact& number, bool authorised) {
    const seconds expires = authorised ? alias_of(number).configured_expires : 0s;
    if (authorised)
        add_item(request.contacts, own_contact(phone_of(number), number.number));
    else
        osip_message_set_contact(&request, "*");
    add_header(request, "Expires", std::to_string(expires.count()));
}

bool removes_all_bindings(const osip_message_t& request) {
    const auto* binding = item_at<osip_contact_t>(request.contacts, 0);
    return binding && !binding->url;
}

void forget_challenges(contact& number) {
    number.www_authenticate.reset();
    number.proxy_authenticate.reset();
}

// A server's Date is in GMT, and so is our local time once we have taken the clock from one.
void set_tz() {
    static bool done = false;
    if (std::exchange(done, true))
        return;
    ::setenv("TZ", "GMT+0", 1);
    ::tzset();
}

void set_clock_from(const osip_message_t& response) {
    const auto date = find_header(response, "date");
    if (!date)
        return;
    set_tz();
    tm parts{};
    if (!::strptime(date->c_str(), "%a, %d %b %Y %H:%M:%S", &parts))
        return;
    const timeval now{::mktime(&parts), 0};
    ::settimeofday(&now, nullptr);
}

void retire_backups(const alias& account) {
    for (alias* backup = next_account(account); backup; backup = next_account(*backup)) {
        if (backup->state == registration::registered)
            alias_unregister(*backup);
        else if (backup->state == registration::none)
            stop_registering(*backup);
    }
}

void confirm_registration(alias& account, std::optional<seconds> granted) {
    account.state = registration::registered;
    if (granted && *granted > 0s && *granted >= account.minimum_expires)
        account.configured_expires = account.register_expires = *granted;
    register_after(account, refresh_interval(granted == 0s ? 0s : account.configured_expires));
    if (backup_mode())
        retire_backups(account);
    group_change_state(group_of(account), LNE_CONNECT);
    gi_reg_send_star = false;
}

// The account is logged out once all its numbers are.
void confirm_unregistration(contact& number) {
    alias& account = alias_of(number);
    number.unregistered = true;
    if (!klist_do(account.numbers, [](const contact& each) { return match_if(each.unregistered); }))
        return;
    account.state = registration::none;
    stop_registering(account);
    report_registration(group_of(account), "logout");
}

// After a refusal too: the usual retry would register the account again.
void give_up_unregistration(alias& account) {
    LOG("%s unregister timedout", account.registrar.c_str());
    stop_registering(account);
    group_ui_cmd(group_of(account), "LOGOUT");
    // Or the other numbers' time-outs would be taken for failures to register.
    for (contact& number : account.numbers)
        number.reg_trans = nullptr;
}

void save_challenge(contact& number, const osip_message_t& response) {
    forget_challenges(number);
    number.www_authenticate =
        clone_challenge(item_at<osip_www_authenticate_t>(response.www_authenticates, 0));
    if (!number.www_authenticate)
        number.proxy_authenticate =
            clone_challenge(item_at<osip_proxy_authenticate_t>(response.proxy_authenticates, 0));
}

void raise_on_first_line(const alias& account, line_event event) {
    line_change_state(first_line(group_of(account)), event);
}

// A challenge that cannot be answered is a refusal like any other: the transaction's end
// waits the retry interval.
bool on_challenge(contact& number, const osip_message_t& response) {
    if (login_mode() && number.login.empty()) {
        raise_on_first_line(alias_of(number), LNE_AUTH);
        register_after(alias_of(number), retry_without_login);
        return true;
    }
    save_challenge(number, response);
    if (!is_answerable(number.www_authenticate ? number.www_authenticate.get()
                                               : number.proxy_authenticate.get())) {
        LOG("create auth error!");
        forget_challenges(number);
        return false;
    }
    const int earlier = number.challenge_retries;
    number.challenge_retries = std::min(earlier, quick_challenge_retries) + 1;
    milliseconds delay = 0ms;
    if (earlier > 0) {
        delay =
            earlier > quick_challenge_retries ? gi_register_retry_interval : retry_after_challenge;
        LOG("re-register expire is %d", poll_timeout(delay));
    }
    register_after(number, delay);
    return true;
}

void on_forbidden(const contact& number) {
    int& refusals = phone_of(number).forbidden_count;
    if (!login_mode() || ++refusals <= tolerated_refusals)
        return;
    refusals = 0;
    raise_on_first_line(alias_of(number), number.challenge_retries != 0 ? LNE_REAUTH : LNE_ERRID);
}

void on_interval_too_brief(contact& number, const osip_message_t& response) {
    alias& account = alias_of(number);
    std::optional<std::string> value = find_header(response, "min-expires");
    if (!value)
        value = find_header(response, "expires");
    const seconds minimum(value ? to_int(*value) : 0);
    if (value)
        LOG("min-expires=%d", static_cast<int>(minimum.count()));
    // A minimum of nothing would have our next REGISTER remove the binding.
    if (minimum > 0s)
        account.configured_expires = account.register_expires = account.minimum_expires = minimum;
    // One that asks for no more than we did would be answered the same way at once, for ever.
    if (minimum <= std::max(number.requested_expires, 0s))
        register_after(account, gi_register_retry_interval);
    else
        register_after(account, number.brief_retries++ < quick_brief_retries
                                    ? 0ms
                                    : gi_register_retry_interval);
}

void report_service_lost(const group& grp) {
    group_change_state(grp, reports_registry_failure() ? LNE_REGISTRY_FAIL : LNE_DISCONNECT);
}

void fail_over(const alias& account) {
    LOG("register failed.  login to backup server");
    alias* backup = next_account(account);
    if (!backup)
        report_service_lost(group_of(account));
    else if (backup->state == registration::none)
        start_registering(*backup);
}

void on_register_timeout(const contact& number) {
    alias& account = alias_of(number);
    const group& grp = group_of(account);
    register_after(account, gi_register_retry_interval);
    if (backup_mode()) {
        fail_over(account);
        return;
    }
    // A lone account still counts as registered here, so the lines hear only of a second time-out.
    if (has_several_identities()) {
        group_ui_cmd(grp, strfmt("RSIP%d", announced_id(number)));
        account.state = registration::none;
    }
    if (!get_registered_alias(grp))
        report_service_lost(grp);
}

// For an account whose server knows us without a REGISTER.
void assume_registered(alias& account) {
    const group& grp = group_of(account);
    account.state = registration::registered;
    if (gi_mul_svr) {
        group_ui_cmd(grp, strfmt("SVRD%d", account.i_id));
    } else if (gi_mul_num) {
        for (const contact& number : account.numbers)
            group_ui_cmd(grp, strfmt("SVRD%d", announced_id(number)));
    }
    if (has_several_identities())
        group_change_state(grp, LNE_CONNECT);
}

// The number whose REGISTER it is.
contact* registering_number(const osip_transaction_t& transaction) {
    const alias* account = phone_search_alias_by_transaction(phone_of(transaction), transaction);
    return account ? klist_search_ex(account->numbers, transaction, contact_transaction_cmp)
                   : nullptr;
}

} // namespace

void group_register(const group& grp) {
    if (gi_p2p == p2p_mode::serverless)
        return;
    if (gi_mul_svr) {
        for (alias& account : grp.accounts)
            alias_register(account);
        return;
    }
    alias& primary = primary_account(grp);
    start_registering(primary);
    if (gi_reg_mode != 0)
        ktimer_set(timers_of(grp), first_options_delay, alias_options_timer, primary);
}

void alias_register(alias& account) {
    if (account.configured_expires == 0s) {
        assume_registered(account);
        return;
    }
    if (gi_mul_svr && !account.announced)
        group_ui_cmd(group_of(account), strfmt("RSIP%d", account.i_id));
    account.announced = true;
    if (account.state == registration::unregistering)
        account.state = registration::none;
    start_registering(account);
}

void alias_unregister(alias& account) {
    account.state = registration::unregistering;
    account.register_expires = 0s;
    for (contact& number : account.numbers)
        number.unregistered = false;
    stop_registering(account);
    register_after(account, 0ms);
}

void group_doubt_registration(const group& grp) {
    alias* account = get_registered_alias(grp);
    if (!account || gi_p2p == p2p_mode::serverless || account->configured_expires == 0s)
        return;
    account->state = registration::none;
    register_after(*account, 0ms);
    if (alias* backup = next_account(*account); backup && backup->state == registration::none)
        register_after(*backup, 0ms);
}

bool alias_register_send(contact& number, std::string_view target) {
    sip_message request = build_register_msg(number, target);
    if (!request) {
        LOG("build registration message error!");
        return false;
    }
    const credentials added = add_saved_credentials(*request, number);
    if (added == credentials::failed)
        return false;
    if (gi_reg_send_star)
        add_star_binding(*request, number, added == credentials::added);
    osip_transaction_t* transaction = phone_send_request(phone_of(number), std::move(request));
    if (!transaction)
        return false;
    if (gi_reg_mode == 0)
        forget_challenges(number);
    number.reg_trans = transaction;
    number.requested_expires = alias_of(number).register_expires;
    return true;
}

std::optional<seconds> get_expires_in_response(const phone& ph, const osip_message_t& response,
                                               seconds configured) {
    auto text = find_header(response, "expires");
    // Ports are compared as they are written.
    const auto port_text = [](std::string_view port) {
        return std::string(port.empty() ? "5060" : port);
    };
    const std::string our_port = port_text(after(ph.client_address, ':'));
    const auto bindings = items_of<osip_contact_t>(response.contacts);
    const auto ours = std::ranges::find_if(bindings, [&](const osip_contact_t* binding) {
        return binding->url && port_text(text_of(binding->url->port)) == our_port;
    });
    if (!text && ours != bindings.end())
        text = find_param((*ours)->gen_params, "expires");
    if (!text || to_int(*text) < 0)
        return std::nullopt;
    const seconds granted(to_int(*text));
    return gi_exp_mode != 0 ? std::min(granted, configured) : granted;
}

void register_accepted(osip_transaction_t& transaction, const osip_message_t& response) {
    if (gi_update_system_time)
        set_clock_from(response);
    const phone& ph = phone_of(transaction);
    contact* number = registering_number(transaction);
    if (!number) {
        LOG("crtical error: alias not found!");
        return;
    }
    alias& account = alias_of(*number);
    number->challenge_retries = number->brief_retries = 0;
    phone_finish_transaction(transaction);
    if (account.state == registration::unregistering) {
        confirm_unregistration(*number);
        return;
    }
    confirm_registration(account,
                         removes_all_bindings(*transaction.orig_request)
                             ? 0s
                             : get_expires_in_response(ph, response, account.configured_expires));
    report_registration(group_of(account), strfmt("SVRD%d", announced_id(*number)));
}

// Whatever is not finished here is tried again when its transaction ends.
void register_refused(osip_transaction_t& transaction, const osip_message_t& response) {
    contact* number = registering_number(transaction);
    if (!number)
        return;
    alias& account = alias_of(*number);
    const int code = response.status_code;
    if (status::is_challenge(code)) {
        if (on_challenge(*number, response))
            phone_finish_transaction(transaction);
    } else if (account.state == registration::unregistering) {
        LOG("log-out refused with %d", code);
    } else if (code == status::interval_too_brief) {
        on_interval_too_brief(*number, response);
        phone_finish_transaction(transaction);
    } else if (code == status::conflict && gi_ignore_reg_409) {
        register_after(account, part_of(account.configured_expires, 50));
        phone_finish_transaction(transaction);
    } else if (code == status::conflict) {
        group_ui_cmd(group_of(account), "LOGOUT");
    } else if (code == status::forbidden) {
        on_forbidden(*number);
    }
}

void register_ended(osip_transaction_t& transaction) {
    contact* number = registering_number(transaction);
    if (!number)
        return;
    alias& account = alias_of(*number);
    const int code = last_status(transaction);
    if (account.state == registration::unregistering)
        give_up_unregistration(account);
    else if (status::is_challenge(code))
        register_after(*number, gi_register_retry_interval);
    else if (status::is_final(code))
        register_after(*number, retry_after_refusal);
    else
        on_register_timeout(*number);
    LOG("%s register timedout", account.registrar.c_str());
    number->challenge_retries = 0;
    account.state = registration::none;
}

} // namespace sipua
