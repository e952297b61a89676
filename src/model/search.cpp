#include "model/search.h"

#include "kit/log.h"

namespace sipua {
namespace {

template <typename Key, typename Compare>
call* search_call(const phone& ph, const Key& key, Compare compare) {
    for (const line* ln : phone_lines(ph)) {
        for (call* each : line_all_calls(*ln)) {
            if (compare(*each, key) == 0)
                return each;
        }
    }
    return nullptr;
}

// Through the compares that log each match; the calls of transfer sessions are not looked at.
template <typename Compare>
call* search_line_call(const phone& ph, const osip_transaction_t& transaction, Compare compare) {
    for (const line* ln : phone_lines(ph)) {
        for (call* each : line_calls(*ln)) {
            if (compare(*each, transaction) != 0)
                continue;
            if (is_current_call(*each))
                LOG("match current call %p to %p", static_cast<const void*>(each),
                    static_cast<const void*>(&transaction));
            return each;
        }
    }
    return nullptr;
}

call* find_call(const phone& ph, osip_transaction_t* call::*field,
                const osip_transaction_t& transaction) {
    const auto holds = [field](const call& c, const osip_transaction_t& key) {
        return match_if(c.*field == &key);
    };
    return search_call(ph, transaction, holds);
}

alias* search_alias(const phone& ph, osip_transaction_t* alias::*field,
                    const osip_transaction_t& transaction) {
    for (alias* account : phone_accounts(ph)) {
        if (account->*field == &transaction)
            return account;
    }
    LOG("alias not found!");
    return nullptr;
}

} // namespace

std::vector<line*> phone_lines(const phone& ph) {
    std::vector<line*> lines;
    for (const group& grp : ph.groups) {
        for (line& ln : grp.lines)
            lines.push_back(&ln);
    }
    return lines;
}

std::vector<alias*> phone_accounts(const phone& ph) {
    std::vector<alias*> accounts;
    for (const group& grp : ph.groups) {
        for (alias& account : grp.accounts)
            accounts.push_back(&account);
    }
    return accounts;
}

bool phone_has_server(const phone& ph) {
    const auto has_server = [](const alias* account) { return !account->registrar.empty(); };
    return !ph.registrar.empty() || std::ranges::any_of(phone_accounts(ph), has_server);
}

group* phone_search_group_by_number(const phone& ph, std::string_view digits) {
    return klist_search_ex(ph.groups, digits, group_search_by_alias);
}

alias* phone_search_alias_by_number(const phone& ph, std::string_view digits) {
    const group* grp = phone_search_group_by_number(ph, digits);
    return grp ? klist_search_ex(grp->accounts, digits, alias_search_by_dial_digits) : nullptr;
}

alias* addressed_account(const phone& ph, const osip_message_t& request) {
    const std::string user = user_of(request.req_uri);
    alias* account = phone_search_alias_by_number(ph, user);
    if (user.empty())
        LOG("user name not found!");
    else if (!account)
        LOG("no group match the user name!");
    return account;
}

alias* phone_search_alias_by_transaction(const phone& ph, const osip_transaction_t& transaction) {
    for (alias* account : phone_accounts(ph)) {
        if (klist_search_ex(account->numbers, transaction, contact_transaction_cmp))
            return account;
    }
    LOG("alias not found!");
    return nullptr;
}

alias* phone_search_alias_by_inv_transaction(const phone& ph,
                                             const osip_transaction_t& transaction) {
    return search_alias(ph, &alias::inv_trans, transaction);
}

alias* phone_search_alias_by_sub_trans(const phone& ph, const osip_transaction_t& transaction) {
    return search_alias(ph, &alias::sub_trans, transaction);
}

alias* phone_search_alias_by_bye_transaction(const phone& ph,
                                             const osip_transaction_t& transaction) {
    return search_alias(ph, &alias::bye_trans, transaction);
}

call* phone_search_call_by_inv_trans(const phone& ph, const osip_transaction_t& transaction) {
    return search_line_call(ph, transaction, call_search_inv_trans_cmp);
}

call* phone_search_call_by_reinv_trans(const phone& ph, const osip_transaction_t& transaction) {
    return search_line_call(ph, transaction, call_search_reinv_trans_cmp);
}

call* phone_find_call_by_inv_trans(const phone& ph, const osip_transaction_t& transaction) {
    return find_call(ph, &call::inv_trans, transaction);
}

call* phone_find_call_by_reinv_trans(const phone& ph, const osip_transaction_t& transaction) {
    return find_call(ph, &call::reinv_trans, transaction);
}

call* phone_search_line_call_by_transaction(const phone& ph,
                                            const osip_transaction_t& transaction) {
    for (const line* ln : phone_lines(ph)) {
        if (ln->call && ln->call->inv_trans == &transaction)
            return ln->call.get();
    }
    return nullptr;
}

call* phone_search_call_by_dialog_uas(const phone& ph, const osip_message_t& request) {
    return search_call(ph, request, call_dialog_uas_cmp);
}

call* phone_search_call_by_dialog_uac(const phone& ph, const osip_message_t& response) {
    return search_call(ph, response, call_dialog_uac_cmp);
}

ct_session* phone_search_ct_session_by_dialog_uac(const phone& ph, const osip_message_t& response) {
    const auto answers = [&response](const call* c) {
        return c && call_dialog_uac_cmp(*c, response) == 0;
    };
    for (const line* ln : phone_lines(ph)) {
        for (ct_session& session : ln->ct_sessions) {
            if (answers(session.first_call.get()) || answers(session.second_call.get()))
                return &session;
        }
    }
    return nullptr;
}

ct_session* phone_search_ct_session_by_call(const call& c) {
    return klist_search_ex(line_of(c).ct_sessions, c, ct_session_cmp_call);
}

ct_session* search_referral_by(const call& transferor) {
    const auto referred = [](const ct_session& session, const call& c) {
        return match_if(session.transferor == &c);
    };
    return klist_search_ex(line_of(transferor).ct_sessions, transferor, referred);
}

ct_session* search_transfer_of(const call* c) {
    if (!c)
        return nullptr;
    const auto transfers = [](const ct_session& session, const call* wanted) {
        return match_if(session.side == ct_side::transferring &&
                        session.first_call.get() == wanted);
    };
    return klist_search_ex(line_of(*c).ct_sessions, c, transfers);
}

bool is_current_call(const call& c) {
    return line_of(c).call.get() == &c;
}

bool is_on_its_line(const call& c) {
    return std::ranges::count(line_calls(line_of(c)), &c) != 0;
}

void phone_forget_transaction(phone& ph, const osip_transaction_t& transaction) {
    const auto forget = [&](osip_transaction_t*& pointer) {
        if (pointer == &transaction)
            pointer = nullptr;
    };
    for (alias* account : phone_accounts(ph)) {
        forget(account->sub_trans);
        forget(account->bye_trans);
        forget(account->inv_trans);
        for (contact& number : account->numbers)
            forget(number.reg_trans);
    }
    if (call* owner = phone_search_call_by_inv_trans(ph, transaction)) {
        LOG("remove call's inv trans!");
        owner->inv_trans = nullptr;
        owner->inv_request = nullptr;
    } else if ((owner = phone_search_call_by_reinv_trans(ph, transaction))) {
        LOG("remove call's reinv trans!");
        owner->reinv_trans = nullptr;
    }
    // A transfer session's calls are not among those that the log speaks of, yet they must not
    // keep a transaction that is about to be freed.
    if (call* owner = phone_find_call_by_inv_trans(ph, transaction)) {
        owner->inv_trans = nullptr;
        owner->inv_request = nullptr;
    } else if ((owner = phone_find_call_by_reinv_trans(ph, transaction))) {
        owner->reinv_trans = nullptr;
    }
}

} // namespace sipua
