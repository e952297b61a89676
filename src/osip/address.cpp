#include "osip/address.h"

#include <cctype>

#include "config/settings.h"
#include "platform/sockets.h"
#include "platform/text.h"

namespace sipua {
namespace {

osip_uri_param_t* param_named(const osip_list_t& params, std::string_view name) {
    for (auto* param : items_of<osip_uri_param_t>(params)) {
        if (iequals(text_of(param->gname), name))
            return param;
    }
    return nullptr;
}

std::string with_literal_pound(const sip_text& text) {
    const std::string written = text_of(text.get());
    return osip_pound_as_alphanum ? replace_all(written, "%23", "#") : written;
}

} // namespace

sip_uri make_uri(std::string_view user, std::string_view host) {
    auto uri = make_with<sip_uri>(osip_uri_init);
    if (osip_uri_parse(uri.get(), ("sip:" + std::string(host)).c_str()) != OSIP_SUCCESS) {
        uri = make_with<sip_uri>(osip_uri_init);
        uri->scheme = library_text("sip");
        uri->host = library_text(host);
    }
    if (!user.empty())
        replace_text(uri->username, user);
    return uri;
}

sip_uri make_verbatim_uri(std::string_view text) {
    auto uri = make_with<sip_uri>(osip_uri_init);
    uri->scheme = library_text("sip");
    uri->string = library_text(text);
    return uri;
}

sip_uri clone_uri(const osip_uri_t* uri) {
    return uri ? make_with<sip_uri>(osip_uri_clone, uri) : nullptr;
}

sip_uri plain_uri(const osip_uri_t* uri) {
    sip_uri copy = clone_uri(uri);
    if (copy) {
        osip_uri_param_freelist(&copy->url_params);
        osip_uri_param_freelist(&copy->url_headers);
    }
    return copy;
}

std::string uri_text(const osip_uri_t* uri) {
    return uri ? with_literal_pound(make_with<sip_text>(osip_uri_to_str, uri)) : "";
}

std::string uri_escape(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.')
            escaped += c;
        else
            escaped += strfmt("%%%02X", static_cast<unsigned char>(c));
    }
    return escaped;
}

void add_escaped_uri_header(osip_uri_t*& uri, std::string_view name, std::string_view value) {
    if (!uri)
        return;
    const sip_uri replaced(uri);
    const std::string text = uri_text(uri);
    const char* separator = osip_list_size(&uri->url_headers) > 0 ? "&" : "?";
    uri = make_verbatim_uri(std::string(after(text, ':')) + separator + std::string(name) + "=" +
                            std::string(value))
              .release();
    replace_text(uri->scheme, before(text, ':'));
}

std::string user_of(const osip_uri_t* uri) {
    return uri ? text_of(uri->username) : "";
}

uint16_t port_of(const osip_uri_t& uri) {
    return uri.port ? to_port(uri.port) : default_sip_port;
}

sip_address make_address(sip_uri uri, std::string_view name) {
    auto address = make_with<sip_address>(osip_from_init);
    address->url = uri.release();
    if (!name.empty())
        address->displayname = library_text(name);
    return address;
}

sip_address make_identity(sip_uri uri, std::string_view display_name) {
    if (!display_name.empty()) {
        const std::string name = replace_all(blank_controls(display_name), "\\", "\\\\");
        return make_address(std::move(uri), '"' + replace_all(name, "\"", "\\\"") + '"');
    }
    // The library always writes angle brackets; an empty name asks our serialiser to drop them.
    // RFC 3261, section 20.10, needs them around a URI with one of these characters.
    const bool may_be_bare = uri_text(uri.get()).find_first_of(",;?") == std::string::npos;
    sip_address address = make_address(std::move(uri));
    if (may_be_bare)
        address->displayname = library_text("");
    return address;
}

sip_address parse_address(std::string_view text) {
    auto address = make_with<sip_address>(osip_from_init);
    if (osip_from_parse(address.get(), std::string(trim(text)).c_str()) != OSIP_SUCCESS ||
        !address->url || text_of(address->url->host).empty())
        return nullptr;
    return address;
}

sip_address clone_address(const osip_from_t* address) {
    return address ? make_with<sip_address>(osip_from_clone, address) : nullptr;
}

std::string address_text(const osip_from_t* address) {
    return address ? with_literal_pound(make_with<sip_text>(osip_from_to_str, address)) : "";
}

std::string user_of(const osip_from_t* address) {
    return address ? user_of(address->url) : "";
}

std::optional<std::string> find_param(const osip_list_t& params, std::string_view name) {
    const osip_uri_param_t* param = param_named(params, name);
    return param ? std::optional(text_of(param->gvalue)) : std::nullopt;
}

void set_param(osip_list_t& params, std::string_view name, std::string_view value) {
    if (osip_uri_param_t* param = param_named(params, name))
        replace_text(param->gvalue, value);
    else
        osip_uri_param_add(&params, library_text(name), library_text(value));
}

std::string tag_of(const osip_from_t* address) {
    return address ? find_param(address->gen_params, "tag").value_or("") : "";
}

void set_tag(osip_from_t& address, std::string_view tag) {
    set_param(address.gen_params, "tag", tag);
}

} // namespace sipua
