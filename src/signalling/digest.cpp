#include "signalling/digest.h"

#include "kit/log.h"

namespace sipua {
namespace {

// Every challenge is answered by a fresh request.
constexpr const char* first_nonce_count = "00000001";

std::string md5_hex(std::string_view text) {
    return CvtHex(MD5(as_bytes(text)));
}

char* quoted(const std::string& text) {
    return library_text('"' + text + '"');
}

std::string choose_qop(const std::string& options) {
    return istarts_with(options, "auth-int") ? "auth-int"
           : istarts_with(options, "auth")   ? "auth"
                                             : "";
}

std::string digest_uri(const osip_message_t& request, const contact& number, bool in_call) {
    if (!in_call)
        return "sip:" + alias_of(number).registrar;
    const std::string user = blank_controls(user_of(request.to));
    const std::string host = request.to && request.to->url ? text_of(request.to->url->host) : "";
    return "sip:" + (user.empty() ? host : user + "@" + host);
}

sip_credentials create_auth(const osip_www_authenticate_t* answered, const osip_message_t& request,
                            const contact& number, bool in_call) {
    if (!is_answerable(answered))
        return nullptr;
    const osip_www_authenticate_t& challenge = *answered;
    const std::string algorithm = unq(challenge.algorithm);
    const std::string realm = unq(challenge.realm);
    const std::string nonce = unq(challenge.nonce);
    const std::string qop = choose_qop(unq(challenge.qop_options));
    const std::string cnonce =
        qop.empty() ? "" : strfmt("%08x", static_cast<uint32_t>(wall_clock()));
    const std::string uri = digest_uri(request, number, in_call);
    const std::string response = DigestCalcResponse(
        DigestCalcHA1(algorithm, number.login, realm, number.password, nonce, cnonce), nonce,
        first_nonce_count, cnonce, qop, method_of(request), uri,
        md5_hex(body_of(request).value_or("")));
    LOG("response = %s", response.c_str());

    auto credentials = make_with<sip_credentials>(osip_authorization_init);
    credentials->auth_type = library_text("Digest");
    credentials->username = quoted(number.login);
    credentials->realm = quoted(realm);
    credentials->nonce = quoted(nonce);
    credentials->uri = quoted(uri);
    credentials->response = quoted(response);
    if (!algorithm.empty())
        credentials->algorithm = library_text(algorithm);
    if (!qop.empty()) {
        credentials->message_qop = library_text(qop);
        credentials->cnonce = quoted(cnonce);
        credentials->nonce_count = library_text(first_nonce_count);
    }
    if (challenge.opaque)
        credentials->opaque = quoted(unq(challenge.opaque));
    return credentials;
}

// The failure that every add function reports.
sip_credentials create_auth_or_log(const osip_www_authenticate_t* challenge,
                                   const osip_message_t& request, const contact& number,
                                   const call* c) {
    sip_credentials credentials = create_auth(challenge, request, number, c != nullptr);
    if (!credentials)
        LOG("create auth error!");
    return credentials;
}

} // namespace

std::string CvtHex(const md5_digest& digest) {
    return to_hex(as_text(digest));
}

std::string DigestCalcHA1(const std::string& algorithm, const std::string& user,
                          const std::string& realm, const std::string& password,
                          const std::string& nonce, const std::string& cnonce) {
    const md5_digest secret = MD5(as_bytes(user + ":" + realm + ":" + password));
    if (!iequals(algorithm, "md5-sess"))
        return CvtHex(secret);
    return md5_hex(std::string(as_text(secret)) + ":" + nonce + ":" + cnonce);
}

std::string DigestCalcResponse(const std::string& ha1, const std::string& nonce,
                               const std::string& nonce_count, const std::string& cnonce,
                               const std::string& qop, const std::string& method,
                               const std::string& uri, const std::string& entity_hash) {
    const std::string ha2 =
        md5_hex(method + ":" + uri + (qop == "auth-int" ? ":" + entity_hash : ""));
    const std::string protection = qop.empty() ? "" : nonce_count + ":" + cnonce + ":" + qop + ":";
    return md5_hex(ha1 + ":" + nonce + ":" + protection + ha2);
}

bool is_answerable(const osip_www_authenticate_t* challenge) {
    if (!challenge || !iequals(text_of(challenge->auth_type), "Digest"))
        return false;
    const std::string algorithm = unq(challenge->algorithm);
    return algorithm.empty() || iequals(algorithm, "md5") || iequals(algorithm, "md5-sess");
}

bool add_www_auth(osip_message_t& request, const contact& number, call* c,
                  const osip_www_authenticate_t* challenge) {
    sip_credentials credentials = create_auth_or_log(challenge, request, number, c);
    if (!credentials)
        return false;
    if (c)
        c->authorization = clone_credentials(credentials.get());
    add_item(request.authorizations, std::move(credentials));
    return true;
}

bool add_proxy_auth(osip_message_t& request, const contact& number, call* c,
                    const osip_proxy_authenticate_t* challenge) {
    sip_credentials credentials = create_auth_or_log(challenge, request, number, c);
    if (!credentials)
        return false;
    if (c)
        c->proxy_authorization = clone_credentials(credentials.get());
    add_item(request.proxy_authorizations, std::move(credentials));
    LOG_CHECKPOINT();
    return true;
}

bool add_www_auth2(osip_message_t& request, const contact& number,
                   const osip_www_authenticate_t* challenge) {
    return add_www_auth(request, number, nullptr, challenge);
}

bool add_proxy_auth2(osip_message_t& request, const contact& number,
                     const osip_proxy_authenticate_t* challenge) {
    return add_proxy_auth(request, number, nullptr, challenge);
}

bool answer_challenge(osip_message_t& request, const contact& number, call* c,
                      const osip_message_t& response) {
    if (const auto* proxy = item_at<osip_proxy_authenticate_t>(response.proxy_authenticates, 0)) {
        if (c ? add_proxy_auth(request, number, c, proxy) : add_proxy_auth2(request, number, proxy))
            return true;
        LOG("add proxy auth error!");
        return false;
    }
    const auto* server = item_at<osip_www_authenticate_t>(response.www_authenticates, 0);
    if (c ? add_www_auth(request, number, c, server) : add_www_auth2(request, number, server))
        return true;
    LOG("add www auth error!");
    return false;
}

} // namespace sipua
