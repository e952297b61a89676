// One datagram through the SIP library alone: parsed, written, copied and answered. Without an
// agent around it this runs fast enough to find the library's own faults.
#include "osip/dialog.h"
#include "osip/wire.h"
#include "platform/bytes.h"

using namespace sipua;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sip_parser_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view datagram = as_text({data, size});
    parse_sipfrag_status(datagram);
    const sip_event event = parse_sip_datagram(datagram);
    if (!event)
        return 0;
    osip_message_t& message = *event->sip;
    message_text(message);
    address_text(parse_address(find_header(message, "Refer-To").value_or("")).get());
    clone_challenge(item_at<osip_www_authenticate_t>(message.www_authenticates, 0));

    const sip_message response = make_response(message, status::ok, "OK");
    vias_copy(message, *response);
    copy_addresses(message.record_routes, response->record_routes);
    message_text(*response);
    if (const sip_dialog dialog = make_caller_dialog(message)) {
        dialog_update_as_uac(*dialog, message);
        dialog_matches_as_uac(dialog.get(), message);
    }
    if (message.status_code != 0)
        return 0;
    if (const sip_dialog dialog = make_callee_dialog(message, *response))
        dialog_matches_as_uas(dialog.get(), message);
    return 0;
}
