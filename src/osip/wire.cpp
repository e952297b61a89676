/*
 * Turns datagrams into osip events and messages back into text, working around habits of the
 * library on both ways. parse_sip_datagram tries the whole datagram first, then its headers alone,
 * and lets through only messages that pass is_complete. osip_message_to_str_route writes through
 * serialise, which works on a shallow copy so that the caller's message stays unchanged.
 * sip_parser_start has to run before either.
 */
#include "osip/wire.h"

#include <cctype>
#include <utility>

#include "config/settings.h"
#include "kit/log.h"
#include "platform/text.h"

namespace sipua {
namespace {

constexpr std::string_view line_end = "\r\n";
constexpr std::string_view end_of_headers = "\r\n\r\n";

void ignore_trace(const char*, int, osip_trace_level_t, const char*, va_list) {}

// For each further Content-Type in one part of a multipart body, the library loses some memory.
bool has_part_with_two_types(std::string text) {
    constexpr std::string_view name = "content-type";
    // std::tolower is undefined for negative values, hence the cast to unsigned char.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!contains(text, "multipart"))
        return false;
    for (size_t at = text.find(name), next; at != std::string::npos; at = next) {
        next = text.find(name, at + 1);
        // Two mentions with no blank line between them belong to the same block of headers. With a
        // blank line between, the second is in a later part.
        if (next != std::string::npos && !contains({&text[at], next - at}, end_of_headers))
            return true;
    }
    return false;
}

sip_event parse(const std::string& text) {
    if (has_part_with_two_types(text))
        return nullptr;
    return sip_event(osip_parse(text.c_str(), text.size()));
}

sip_message parse_start_line(std::string_view text) {
    // line_end serves as a set here, so a lone CR or LF ends the line too. Text without either is
    // taken whole.
    const std::string start_line =
        std::string(text.substr(0, text.find_first_of(line_end))) + "\r\n";
    auto message = make_with<sip_message>(osip_message_init);
    if (osip_message_parse_sipfrag(message.get(), start_line.c_str(), start_line.size()) != 0)
        return nullptr;
    return message;
}

// The start line and the headers, saying that there is no body.
std::string without_body(std::string_view datagram) {
    std::string text;
    for (const std::string_view row : split(datagram, '\n')) {
        // Rows keep their CR, so an empty line shows up as "\r". Text that has no empty line after
        // its headers yields "" below.
        if (!text.empty() && (row.empty() || row == "\r"))
            return text + "Content-Length: 0" + std::string(end_of_headers);
        const std::string_view name = trim(before(row, ':'));
        // "l" is the compact form of Content-Length. Both go, as the replacement says 0.
        if (!iequals(name, "content-length") && !iequals(name, "l"))
            text.append(row).append("\n");
    }
    return "";
}

bool is_complete(const osip_message_t& message) {
    const auto* via = item_at<osip_via_t>(message.vias, 0);
    // Later code can follow these pointers without testing them again. A response needs no method
    // or URI of its own, so a non-zero status code is enough.
    return via && via->host && via->protocol && message.from && message.from->url && message.to &&
           message.to->url && message.call_id && message.call_id->number && message.cseq &&
           message.cseq->number && message.cseq->method &&
           (message.status_code != 0 || (message.sip_method && message.req_uri));
}

// The library's parser leaves in the message the body parts that it has read when a later one
// fails. `event` holds the same headers, with no body.
void keep_parts_before_failure(osip_event_t& event, const std::string& datagram) {
    if (has_part_with_two_types(datagram))
        return;
    osip_message_t* whole = nullptr;
    if (osip_message_init(&whole) != OSIP_SUCCESS)
        return;
    // The result is ignored because a failure is expected here; what counts is the body parts left
    // behind.
    osip_message_parse(whole, datagram.c_str(), datagram.size());
    if (osip_list_size(&whole->bodies) == 0 || !is_complete(*whole)) {
        osip_message_free(whole);
        return;
    }
    // The event takes over `whole`, and its bodiless message is freed.
    osip_message_free(std::exchange(event.sip, whole));
}

// The library escapes '#' in every URI but one that it is told to write verbatim.
void keep_pound_literal(osip_uri_t*& uri) {
    if (!uri || !contains(user_of(uri), "#"))
        return;
    // Owns the old URI and frees it on return. Until `uri` is reassigned, both point to it, so
    // uri_text can still read it.
    const sip_uri escaped(uri);
    const std::string text = uri_text(uri);
    uri = make_verbatim_uri(after(text, ':')).release();
    replace_text(uri->scheme, before(text, ':'));
}

// Replaces URIs inside the message, so it must be given a clone and not the caller's own message.
void keep_pounds_literal(osip_message_t& message) {
    keep_pound_literal(message.req_uri);
    std::vector<osip_from_t*> addresses = items_of<osip_from_t>(message.contacts);
    addresses.insert(addresses.end(), {message.from, message.to});
    for (osip_from_t* address : addresses) {
        if (address)
            keep_pound_literal(address->url);
    }
}

// An address with an empty name, as make_identity leaves it, comes out as "From:  <uri>".
void drop_angle_brackets(std::string& text, std::string_view header_start) {
    const size_t name = text.find(header_start);
    // A match beyond the headers is body text and must stay as it is.
    if (name == std::string::npos || name >= text.find(end_of_headers))
        return;
    const size_t open = text.find('<', name);
    // The '>' goes first, as erasing it does not move `open`. Then the second space and the '<'
    // go: "From:  <sip:a@b>;tag=1" becomes "From: sip:a@b;tag=1".
    text.erase(text.find('>', open), 1);
    text.erase(open - 1, 2);
}

std::string serialise(osip_message_t message, bool omit_routes) {
    // `message` is a shallow copy, so the original keeps its routes and caches no text.
    if (omit_routes)
        osip_list_init(&message.routes);
    message.message = nullptr;
    osip_message_force_update(&message);
    char* written = nullptr;
    size_t length = 0;
    const bool failed = osip_message_to_str(&message, &written, &length) != OSIP_SUCCESS;
    // The library caches a second text in the local copy, and this handle frees it on both
    // returns.
    const sip_text cached(message.message);
    if (failed)
        return "";
    // Built with the length, since a body may hold NUL bytes.
    std::string text(sip_text(written).get(), length);
    drop_angle_brackets(text, "\r\nFrom:  <");
    drop_angle_brackets(text, "\r\nTo:  <");
    return text;
}

} // namespace

void sip_parser_start() {
    parser_init();
    osip_trace_initialize_func(TRACE_LEVEL0, ignore_trace);
}

sip_event parse_sip_datagram(std::string_view datagram) {
    sip_event event = parse(std::string(datagram));
    // If even the start line cannot be read, there is no point in trying the headers alone.
    if (!event && !parse_start_line(trim_left(datagram))) {
        print_out("%s %d: Could not parse start line of message.\n", __FILE__, __LINE__);
        return nullptr;
    }
    // Success without the body shows that the body was at fault, so the message is kept with
    // whatever parts could be read.
    if (!event && (event = parse(without_body(trim_left(datagram))))) {
        print_out("%s %d: error in msg_osip_body_parse().\n", __FILE__, __LINE__);
        keep_parts_before_failure(*event, std::string(datagram));
    }
    if (!event || !is_complete(*event->sip)) {
        print_out("%s %d: error in msg_header_parse().\n", __FILE__, __LINE__);
        return nullptr;
    }
    return event;
}

std::optional<int> parse_sipfrag_status(std::string_view body) {
    const sip_message fragment = parse_start_line(trim_left(body));
    // "SIP/2.0 200 OK" gives 200, while a request line leaves the code at 0 and gives nothing.
    if (!fragment || fragment->status_code == 0)
        return std::nullopt;
    return fragment->status_code;
}

std::string osip_message_to_str_route(const osip_message_t& message, bool omit_routes) {
    if (!osip_pound_as_alphanum)
        return serialise(message, omit_routes);
    // A shallow copy is not enough here, because keep_pounds_literal frees and replaces URIs.
    const sip_message copy = clone_message(message);
    if (!copy)
        return "";
    keep_pounds_literal(*copy);
    return serialise(*copy, omit_routes);
}

} // namespace sipua
