#include "model/group.h"

#include "kit/log.h"
#include "model/phone.h"

namespace sipua {
namespace {

int contact_id_cmp(const contact& number, int index) {
    return match_if(number.index == index);
}

int alias_id_cmp(const alias& account, int id) {
    LOG("lpst_alias->i_id=%d li_id=%d", account.i_id, id);
    return match_if(account.i_id == id);
}

int alias_state_cmp(const alias& account, registration state) {
    return match_if(account.state == state);
}

contact* first_number_of(const alias* account) {
    return account ? &first_number(*account) : nullptr;
}

} // namespace

contact::contact(alias& owner, int slot, const number_config& config)
    : obj_header(type, &owner), number_config(config), index(slot) {}

alias::alias(group& owner, int id) : obj_header(type, &owner), i_id(id) {}

group::group(phone& owner) : obj_header(type, &owner) {}

void group_change_state(const group& grp, line_event event) {
    for (line& ln : grp.lines)
        line_change_state(ln, event);
}

int contact_cmp(const contact& number, std::string_view digits) {
    return order_of<std::string_view>(number.number, digits);
}

int contact_transaction_cmp(const contact& number, const osip_transaction_t& transaction) {
    LOG("id=%d reg_trans=%p trans=%p", number.index, static_cast<const void*>(number.reg_trans),
        static_cast<const void*>(&transaction));
    return match_if(number.reg_trans == &transaction);
}

int alias_search_by_dial_digits(const alias& account, std::string_view digits) {
    return match_if(klist_search_ex(account.numbers, digits, contact_cmp) != nullptr);
}

int alias_forward_cmp(const alias& account, std::string_view digits) {
    return match_if(account.forward_type != forwarding::off && !account.forward_target.empty() &&
                    alias_search_by_dial_digits(account, digits) == 0);
}

int group_search_by_alias(const group& grp, std::string_view digits) {
    return match_if(klist_search_ex(grp.accounts, digits, alias_search_by_dial_digits) != nullptr);
}

contact* alias_get_contact_by_id(const alias& account, int index) {
    return klist_search_ex(account.numbers, index, contact_id_cmp);
}

alias* group_get_alias_by_id(const group& grp, int id) {
    return klist_search_ex(grp.accounts, id, alias_id_cmp);
}

alias* get_alias_by_id(const group& grp, int n) {
    return group_get_alias_by_id(grp, n + 2);
}

alias* get_registered_alias(const group& grp) {
    alias* account = klist_search_ex(grp.accounts, registration::registered, alias_state_cmp);
    return !account && gi_p2p == p2p_mode::serverless ? klist_first(grp.accounts) : account;
}

contact& get_contact_by_dial_digits(const alias& account, std::string_view digits) {
    contact* number = klist_search_ex(account.numbers, digits, contact_cmp);
    return number ? *number : first_number(account);
}

std::optional<int> take_selection(std::string_view& text) {
    if (text.size() < 2 || text[0] != '#' || !is_digit(text[1]))
        return std::nullopt;
    const int digit = text[1] - '0';
    text.remove_prefix(2);
    return digit;
}

contact* choose_number_for_call(const group& grp, std::string_view& text) {
    const alias* registered = get_registered_alias(grp);
    if (!has_several_identities() || gi_p2p == p2p_mode::serverless)
        return first_number_of(registered);
    const int index = take_selection(text).value_or(1) - 1;
    if (!gi_mul_svr)
        return registered ? alias_get_contact_by_id(*registered, index) : nullptr;
    const alias* account = get_alias_by_id(grp, index);
    return account && account->state == registration::registered ? &first_number(*account)
                                                                 : nullptr;
}

contact* choose_number_for_message(const group& grp, std::string_view& text) {
    const auto digit = take_selection(text);
    if (!digit || !has_several_identities())
        return first_number_of(get_registered_alias(grp));
    if (gi_mul_svr)
        return first_number_of(get_alias_by_id(grp, *digit - 1));
    const alias& account = primary_account(grp);
    contact* number = alias_get_contact_by_id(account, *digit - 1);
    return number ? number : &first_number(account);
}

call* group_search_call_by_replaces(const group& grp, std::string_view replaces) {
    for (const line& ln : grp.lines) {
        for (call* each : line_calls(ln)) {
            if (dialog_is_named_by(each->dialog.get(), replaces))
                return each;
        }
    }
    return nullptr;
}

} // namespace sipua
