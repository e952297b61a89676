// Finding who owns a transaction, a dialog or a number, anywhere in the phone.
// Each search gives the first match, or null.
#pragma once

#include "model/phone.h"

namespace sipua {

std::vector<line*> phone_lines(const phone& ph);
std::vector<alias*> phone_accounts(const phone& ph);

// Whether a registrar is configured anywhere.
bool phone_has_server(const phone& ph);

group* phone_search_group_by_number(const phone& ph, std::string_view digits);
alias* phone_search_alias_by_number(const phone& ph, std::string_view digits);

// The account that owns the number in the Request-URI.
alias* addressed_account(const phone& ph, const osip_message_t& request);

// The account one of whose numbers has it as its REGISTER.
alias* phone_search_alias_by_transaction(const phone& ph, const osip_transaction_t& transaction);

alias* phone_search_alias_by_inv_transaction(const phone& ph,
                                             const osip_transaction_t& transaction);
alias* phone_search_alias_by_sub_trans(const phone& ph, const osip_transaction_t& transaction);
alias* phone_search_alias_by_bye_transaction(const phone& ph,
                                             const osip_transaction_t& transaction);

// A line's current or pending call whose INVITE or re-INVITE this is. Each match is logged,
// and for a current call once more.
call* phone_search_call_by_inv_trans(const phone& ph, const osip_transaction_t& transaction);
call* phone_search_call_by_reinv_trans(const phone& ph, const osip_transaction_t& transaction);

// The same wherever the call is, in a transfer session too, and without a word in the log.
call* phone_find_call_by_inv_trans(const phone& ph, const osip_transaction_t& transaction);
call* phone_find_call_by_reinv_trans(const phone& ph, const osip_transaction_t& transaction);

// The current call of the line whose INVITE this is; the line is found without a word.
call* phone_search_line_call_by_transaction(const phone& ph, const osip_transaction_t& transaction);

// These find a call wherever it is: current, pending, or in a transfer session.
call* phone_search_call_by_dialog_uas(const phone& ph, const osip_message_t& request);
call* phone_search_call_by_dialog_uac(const phone& ph, const osip_message_t& response);

// The transfer session one of whose own calls has a dialog that the answer belongs to.
ct_session* phone_search_ct_session_by_dialog_uac(const phone& ph, const osip_message_t& response);

// The transfer session that owns the call.
ct_session* phone_search_ct_session_by_call(const call& c);

// The transfer that this call's peer has asked of us, while its target has not answered.
ct_session* search_referral_by(const call& transferor);

// The transfer for which we have sent a REFER in this call's dialog.
ct_session* search_transfer_of(const call* c);

bool is_current_call(const call& c);

// Current or pending, as against handed over to a transfer session.
bool is_on_its_line(const call& c);

// Clears every pointer to a transaction that has ended.
void phone_forget_transaction(phone& ph, const osip_transaction_t& transaction);

} // namespace sipua
