// Digest authentication (RFC 2617): MD5 and MD5-sess, without qop or with "auth" or "auth-int".
#pragma once

#include "model/group.h"
#include "platform/md5.h"

namespace sipua {

std::string CvtHex(const md5_digest& digest);

// For MD5-sess the first digest enters the second as raw bytes, as in the RFC's sample code.
std::string DigestCalcHA1(const std::string& algorithm, const std::string& user,
                          const std::string& realm, const std::string& password,
                          const std::string& nonce, const std::string& cnonce);

std::string DigestCalcResponse(const std::string& ha1, const std::string& nonce,
                               const std::string& nonce_count, const std::string& cnonce,
                               const std::string& qop, const std::string& method,
                               const std::string& uri, const std::string& entity_hash);

// Whether we can compute an answer: a Digest challenge, with MD5, MD5-sess or no algorithm named.
// Any other answer would be refused, and the request challenged again.
bool is_answerable(const osip_www_authenticate_t* challenge);

// These answer the challenge in the request, whose body must be there already. The digest URI is
// the called party's when a call is given, which also keeps a copy, and else the registrar's.
// A challenge that is missing or not answerable gives "create auth error!", false, and a request
// left without credentials.
bool add_www_auth(osip_message_t& request, const contact& number, call* c,
                  const osip_www_authenticate_t* challenge);
bool add_proxy_auth(osip_message_t& request, const contact& number, call* c,
                    const osip_proxy_authenticate_t* challenge);
// The same, for a request that keeps no copy.
bool add_www_auth2(osip_message_t& request, const contact& number,
                   const osip_www_authenticate_t* challenge);
bool add_proxy_auth2(osip_message_t& request, const contact& number,
                     const osip_proxy_authenticate_t* challenge);

// Answers the response's proxy challenge if it has one, and else its server challenge; without a
// call, as for a BYE, no copy is kept. False, after the log, when the answer could not be made.
bool answer_challenge(osip_message_t& request, const contact& number, call* c,
                      const osip_message_t& response);

} // namespace sipua
