#include "signalling/subscription.h"

#include "kit/log.h"
#include "model/link.h"
#include "model/search.h"
#include "signalling/registration.h"
#include "signalling/sipmsg.h"
#include "signalling/transactions.h"

namespace sipua {
namespace {

constexpr milliseconds first_delay = 2s;
constexpr milliseconds wait_for_registration = 5s;
constexpr milliseconds back_off_step = 10s;
constexpr int failures_before_long_wait = 30;
constexpr milliseconds long_wait = 3600s;

int alias_subscriber_timer(alias& account);

void subscribe_after(alias& account, milliseconds delay) {
    ktimer_rearm(timers_of(account), delay, alias_subscriber_timer, account);
}

int alias_subscriber_timer(alias& account) {
    LOG_CHECKPOINT();
    if (account.state != registration::registered) {
        LOG("Alias not registered!");
        subscribe_after(account, wait_for_registration);
        return timer_done;
    }
    sip_message request = build_subscribe_msg(account, "message-summary");
    if (!request) {
        LOG("build subcriber message error!");
        return timer_done;
    }
    account.sub_trans = phone_send_request(phone_of(account), std::move(request));
    if (!account.sub_trans)
        LOG("transaction init error!");
    return timer_done;
}

// The account whose SUBSCRIBE was answered, now with the response's To tag.
alias* answered_account(const osip_transaction_t& transaction, const osip_message_t& response) {
    alias* account = phone_search_alias_by_sub_trans(phone_of(transaction), transaction);
    if (const std::string tag = tag_of(response.to); account && !tag.empty())
        account->subscription_to_tag = tag;
    return account;
}

std::optional<std::string> summary_text(const message_summary& summary, bool counts_wanted) {
    if (summary.new_messages > 0)
        return counts_wanted ? std::optional(strfmt("MWI%d", *summary.new_messages)) : std::nullopt;
    if (summary.new_messages == 0 || summary.waiting == false)
        return "MWI";
    return summary.waiting ? std::optional("MWI1") : std::nullopt;
}

} // namespace

void group_subscriber(const group& grp) {
    for (alias& account : grp.accounts)
        subscribe_after(account, first_delay);
}

void subscribe_accepted(osip_transaction_t& transaction, const osip_message_t& response) {
    alias* account = answered_account(transaction, response);
    if (!account)
        return;
    const seconds granted = get_expires_in_response(phone_of(*account), response, 0s).value_or(0s);
    if (granted > 0s)
        account->subscription_expires = granted;
    account->subscription_failures = 0;
    subscribe_after(*account, milliseconds(account->subscription_expires) / 2);
    phone_finish_transaction(transaction);
}

void subscribe_refused(osip_transaction_t& transaction, const osip_message_t& response) {
    answered_account(transaction, response);
}

void subscribe_ended(osip_transaction_t& transaction) {
    alias* account = phone_search_alias_by_sub_trans(phone_of(transaction), transaction);
    if (!account)
        return;
    int& failures = account->subscription_failures;
    const int code = last_status(transaction);
    if (code == status::forbidden || code == status::method_not_allowed) {
        failures = 0;
        ktimer_reset(timers_of(*account), alias_subscriber_timer, *account);
        return;
    }
    failures = std::min(failures + 1, failures_before_long_wait);
    const milliseconds delay =
        failures < failures_before_long_wait ? failures * back_off_step : long_wait;
    LOG("l_timeout=%d", poll_timeout(delay));
    subscribe_after(*account, delay);
}

std::optional<message_summary> parse_message_summary(std::string_view body) {
    message_summary summary;
    for (body = trim_left(body); contains(body, "\n"); body = after(body, '\n')) {
        const std::string_view row = before(body, '\n');
        const std::string_view value = trim_left(after(row, ':'));
        if (istarts_with(row, "Messages-Waiting")) {
            if (!contains(row, ":"))
                return std::nullopt;
            summary.waiting = istarts_with(value, "yes");
        } else if (istarts_with(row, "Voice-Message") || istarts_with(row, "Voicemail")) {
            if (!contains(value, "/"))
                return std::nullopt;
            summary.new_messages = to_int(value);
            break;
        }
    }
    return summary;
}

bool process_notify_for_message_summary(const phone& ph, const osip_message_t& notify) {
    const auto body = body_of(notify);
    if (!body)
        return false;
    LOG("body:\n%s", std::string(*body).c_str());
    const auto summary = parse_message_summary(*body);
    if (!summary)
        return false;
    LOG("msg count: %d", summary->new_messages.value_or(-1));
    const alias* account = addressed_account(ph, notify);
    if (!account)
        return false;
    const auto text = summary_text(*summary, ph.mwi);
    const std::string prefix = gi_mul_svr ? strfmt("LINE%d ", selecting_digit(*account)) : "";
    if (text)
        say(first_line(group_of(*account)), ui_dialect::standard, {prefix + *text});
    return true;
}

} // namespace sipua
