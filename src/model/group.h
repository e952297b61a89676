// Who we are on the network. A group is a set of lines that share accounts; an alias is one account
// at one server; a contact is one number, with its credentials, registered through an account.
#pragma once

#include "config/command_line.h"
#include "model/line.h"

namespace sipua {

struct phone;

struct contact : obj_header, number_config {
    static constexpr std::string_view type = "contact";
    contact(alias& owner, int slot, const number_config& config);

    const int index;             // its slot in the account's settings, 0 to 3
    std::string call_identifier; // all its requests outside a call share one Call-ID
    uint32_t account_cseq = 1;
    uint32_t call_cseq = 1;
    int i_call = 0; // calls that use it

    osip_transaction_t* reg_trans = nullptr;
    seconds requested_expires{}; // by that REGISTER
    bool registering = false;    // has sent its first REGISTER
    bool unregistered = false;   // the server has confirmed its part of the account's log-out
    int challenge_retries = 0;
    int brief_retries = 0; // 423s answered at once since the last 200
    sip_challenge www_authenticate;
    sip_challenge proxy_authenticate;
};

enum class registration { none = 0, registered = 1, unregistering = 3 };

enum class forwarding { off, unconditional, busy, no_answer, busy_or_no_answer };

struct alias : obj_header {
    static constexpr std::string_view type = "alias";
    alias(group& owner, int id);

    const int i_id;         // its index in the names of its settings
    klist<contact> numbers; // never empty once loaded
    contact* current_number = nullptr;

    std::string registrar;
    std::string proxy;
    std::string home_domain;
    std::string s_outbound_proxy;
    std::string forward_target;
    forwarding forward_type = forwarding::off;
    bool call_waiting = false;
    sipua::codec_set codec_set; // only with gi_alias_codec

    registration state = registration::none;
    bool announced = false;
    seconds configured_expires{}; // replaced by what the server grants
    seconds register_expires{};   // of the next REGISTER
    seconds minimum_expires{};

    seconds subscription_expires = 3600s;
    int subscription_failures = 0;
    std::string subscription_to_tag;
    std::string subscription_from_tag;

    // The latest of each kind; cleared when it ends.
    osip_transaction_t* sub_trans = nullptr;
    osip_transaction_t* bye_trans = nullptr;
    osip_transaction_t* inv_trans = nullptr;
};

struct group : obj_header {
    static constexpr std::string_view type = "group";
    explicit group(phone& owner);

    klist<alias> accounts; // the primary first, then its backups
    klist<line> lines;     // after the accounts, which its calls use until they end
};

inline alias& alias_of(const contact& number) {
    return owner_of<alias>(number);
}

inline group& group_of(const obj_header& member) {
    return owner_of<group>(member);
}

// Loading keeps no account without a number, and no group without an account and a line.
inline contact& first_number(const alias& account) {
    return *account.numbers.begin();
}
inline alias& primary_account(const group& grp) {
    return *grp.accounts.begin();
}
inline line& first_line(const group& grp) {
    return *grp.lines.begin();
}

// The digit d by which "#d" selects an account or a number. Registration announces d + 1.
inline int selecting_digit(const alias& account) {
    return account.i_id - 1;
}
inline int selecting_digit(const contact& number) {
    return number.index + 1;
}

// Raises the event on every line of the group.
void group_change_state(const group& grp, line_event event);

int contact_cmp(const contact& number, std::string_view digits);
int contact_transaction_cmp(const contact& number, const osip_transaction_t& transaction);
int alias_search_by_dial_digits(const alias& account, std::string_view digits);
int alias_forward_cmp(const alias& account, std::string_view digits);
int group_search_by_alias(const group& grp, std::string_view digits);

contact* alias_get_contact_by_id(const alias& account, int index);
alias* group_get_alias_by_id(const group& grp, int id);

// The account that "#d" selects, given d - 1.
alias* get_alias_by_id(const group& grp, int n);

// The first registered account; without any server, the pseudo-account.
alias* get_registered_alias(const group& grp);

// The number with these digits, else the account's first.
contact& get_contact_by_dial_digits(const alias& account, std::string_view digits);

// Takes a leading "#d" off the text and gives d.
std::optional<int> take_selection(std::string_view& text);

// The number that a call or a text message goes out from; null when no account can be used.
// A "#d" that selects it is taken off the text.
contact* choose_number_for_call(const group& grp, std::string_view& text);
contact* choose_number_for_message(const group& grp, std::string_view& text);

// The current or pending call that a Replaces value names.
call* group_search_call_by_replaces(const group& grp, std::string_view replaces);

} // namespace sipua
