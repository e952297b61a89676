#include "signalling/digest.h"

#include <gtest/gtest.h>

namespace sipua {
namespace {

TEST(digest, the_worked_example_of_rfc_2617) {
    const std::string nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
    const std::string cnonce = "0a4f113b";
    const std::string ha1 =
        DigestCalcHA1("md5", "Mufasa", "testrealm@host.com", "Circle Of Life", nonce, cnonce);
    EXPECT_EQ(
        DigestCalcResponse(ha1, nonce, "00000001", cnonce, "auth", "GET", "/dir/index.html", ""),
        "6629fae49393a05397450978507c4ef1");
}

} // namespace
} // namespace sipua
