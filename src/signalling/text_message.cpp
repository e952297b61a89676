#include "signalling/text_message.h"

#include "kit/log.h"
#include "model/link.h"
#include "model/search.h"
#include "signalling/sipmsg.h"
#include "signalling/transactions.h"

namespace sipua {
namespace {

constexpr size_t longest_link_text = 1023;
constexpr size_t longest_message_id = 31;

std::string get_mid(const osip_message_t& message) {
    const std::string id = find_header(message, "Message-ID").value_or("");
    return id.empty() ? "0" : id;
}

const contact* get_contact_from_received_msg(const osip_message_t& message, const alias& account) {
    const std::string user = user_of(message.to);
    LOG("username=%s", user.c_str());
    return klist_search_ex(account.numbers, user, contact_cmp);
}

std::string message_word(const alias& account, const osip_message_t& request) {
    if (gi_mul_svr)
        return strfmt("MSG#%d", selecting_digit(account));
    if (!gi_mul_num)
        return "MSG";
    const contact* number = get_contact_from_received_msg(request, account);
    LOG("lpst_contact=%p", static_cast<const void*>(number));
    return strfmt("MSG#%d", number ? selecting_digit(*number) : 1);
}

bool send(const line& ln, sip_message request) {
    if (!request) {
        LOG("build message message error!");
        return false;
    }
    if (phone_send_request(phone_of(ln), std::move(request)))
        return true;
    LOG("transaction init error!");
    return false;
}

} // namespace

bool message_process(const phone& ph, const osip_message_t& request) {
    const alias* account = addressed_account(ph, request);
    const auto body = body_of(request);
    if (!account || !body)
        return false;
    LOG("%s", std::string(*body).c_str());
    const std::string text = message_word(*account, request) + " " + user_of(request.from) + " " +
                             get_mid(request) + " " + std::string(*body);
    line_ui_cmd(first_line(group_of(*account)), blank_controls(cut(text, longest_link_text)));
    return true;
}

bool alias_message(line& ln, std::string_view command) {
    if (!contains(command, "\n"))
        return false;
    std::string_view target = before(command, '\n');
    contact* number = choose_number_for_message(group_of(ln), target);
    return number && send(ln, build_message_msg(*number, target, after(command, '\n')));
}

bool alias_notify(line& ln, std::string_view command) {
    const std::string id(trim(after(command, ' ')));
    if (id.empty())
        return false;
    if (id.size() > longest_message_id) {
        LOG("message id is too long for a read notice!");
        return false;
    }
    std::string_view target = before(command, ' ');
    contact* number = choose_number_for_message(group_of(ln), target);
    return number && send(ln, build_notify_msg2(*number, target, "message-status",
                                                "application/simple-message-status",
                                                "Messages-Read: yes\r\nMessage-ID: " + id));
}

} // namespace sipua
