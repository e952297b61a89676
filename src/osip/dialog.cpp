#include "osip/dialog.h"

#include "kit/log.h"
#include "platform/text.h"

namespace sipua {
namespace {

// The library's matching only reads the message, though it does not say so.
osip_message_t* readable(const osip_message_t& message) {
    return const_cast<osip_message_t*>(&message);
}

std::optional<std::string_view> replaces_param(std::string_view replaces, std::string_view name) {
    for (const std::string_view param : split(after(replaces, ';'), ';')) {
        if (iequals(trim(before(param, '=')), name))
            return trim(after(param, '='));
    }
    return std::nullopt;
}

} // namespace

sip_dialog make_caller_dialog(osip_message_t& response) {
    osip_dialog_t* dialog = nullptr;
    return sip_dialog(osip_dialog_init_as_uac(&dialog, &response) == 0 ? dialog : nullptr);
}

sip_dialog make_callee_dialog(osip_message_t& invite, osip_message_t& response) {
    osip_dialog_t* made = nullptr;
    if (osip_dialog_init_as_uas(&made, &invite, &response) != 0)
        return nullptr;
    sip_dialog dialog(made);
    dialog->local_cseq = no_local_cseq;
    osip_dialog_update_route_set_as_uas(dialog.get(), &invite);
    return dialog;
}

void dialog_update_as_uac(osip_dialog_t& dialog, osip_message_t& response) {
    osip_dialog_update_route_set_as_uac(&dialog, &response);
}

void sipmsg_dialog_update_tag_as_uac(osip_dialog_t& dialog, const osip_message_t& response) {
    const std::string tag = tag_of(response.to);
    if (tag.empty()) {
        LOG("no tag in msg!");
        return;
    }
    if (tag_of(dialog.remote_uri).empty())
        LOG("tag not found! insert one");
    else
        LOG("find tag in dialog->remote_uri");
    replace_text(dialog.remote_tag, tag);
    set_tag(*dialog.remote_uri, tag);
}

bool dialog_matches_as_uac(osip_dialog_t* dialog, const osip_message_t& response) {
    // The library compares a tag without value as a null pointer.
    const bool has_empty_tag = find_param(response.to->gen_params, "tag") == "";
    return dialog && dialog->local_tag && !has_empty_tag && !tag_of(response.from).empty() &&
           osip_dialog_match_as_uac(dialog, readable(response)) == 0;
}

bool dialog_matches_as_uas(osip_dialog_t* dialog, const osip_message_t& request) {
    if (!dialog || find_param(request.from->gen_params, "tag") == "")
        return false;
    // The library never looks at the local tag. A CANCEL has none.
    const std::string local_tag = tag_of(request.to);
    return (local_tag.empty() || local_tag == text_of(dialog->local_tag)) &&
           osip_dialog_match_as_uas(dialog, readable(request)) == 0;
}

std::string dialog_replaces_value(const osip_dialog_t& dialog) {
    return text_of(dialog.call_id) + ";to-tag=" + text_of(dialog.remote_tag) +
           ";from-tag=" + text_of(dialog.local_tag);
}

bool dialog_is_named_by(const osip_dialog_t* dialog, std::string_view replaces) {
    return dialog && trim(before(replaces, ';')) == text_of(dialog->call_id) &&
           replaces_param(replaces, "to-tag") == text_of(dialog->local_tag) &&
           replaces_param(replaces, "from-tag") == text_of(dialog->remote_tag);
}

} // namespace sipua
