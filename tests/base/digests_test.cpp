/*
 * Checks the SHA-2, MD5, CRC-32 and HMAC-SHA-256 code against known answers, then checks the
 * incremental classes against the one-shot functions. The one-shot results are anchored first by
 * fixed vectors, which is what gives the later comparisons their meaning. Digests are compared as
 * lowercase hex, so to_hex takes part in those checks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/crc32.h"
#include "base/hex.h"
#include "base/md5.h"
#include "base/sha2.h"

namespace {

// Returns a view of the caller's characters without copying them, so the text must outlive the
// span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Digests, MatchPublishedVectors) {
    EXPECT_EQ(base::to_hex(base::sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(base::to_hex(base::sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(base::to_hex(base::sha384(bytes_of("abc"))),
              "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
    EXPECT_EQ(base::to_hex(base::md5(bytes_of(""))), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(base::to_hex(base::md5(bytes_of("abc"))), "900150983cd24fb0d6963f7d28e17f72");
    // The nine digits are the customary check input for CRC variants, and this result identifies
    // the common reflected CRC-32. Empty input gives 0.
    EXPECT_EQ(base::crc32(bytes_of("123456789")), 0xCBF43926u);
    EXPECT_EQ(base::crc32({}), 0u);
}

TEST(Digests, HmacMatchesPublishedVectors) {
    std::vector<std::uint8_t> key(20, 0x0b);
    EXPECT_EQ(base::to_hex(base::hmac_sha256(key, bytes_of("Hi There"))),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(base::to_hex(base::hmac_sha256(bytes_of("Jefe"), bytes_of("what do ya want for nothing?"))),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // A key longer than the block is hashed first.
    std::vector<std::uint8_t> long_key(131, 0xaa);
    EXPECT_EQ(
        base::to_hex(base::hmac_sha256(long_key, bytes_of("Test Using Larger Than Block-Size Key - Hash Key First"))),
        "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(Digests, PiecesGiveTheDigestOfTheWholeAndFinishStartsAfresh) {
    std::string text = "The quick brown fox jumps over the lazy dog";
    base::Sha256 sha;
    base::Sha384 sha384;
    base::Md5 md5;
    base::Crc32 crc;
    base::HmacSha256 hmac(bytes_of("key"));
    // The 43 characters go in as eight pieces of 5 and a last one of 3, which substr shortens by
    // itself. All five objects see the same pieces, so the result must not depend on where the
    // input was split.
    for (std::size_t at = 0; at < text.size(); at += 5) {
        std::string_view piece = std::string_view(text).substr(at, 5);
        sha.update(piece);
        sha384.update(piece);
        md5.update(piece);
        crc.update(piece);
        hmac.update(piece);
    }
    EXPECT_EQ(sha.finish(), base::sha256(text));
    EXPECT_EQ(sha384.finish(), base::sha384(bytes_of(text)));
    EXPECT_EQ(md5.finish(), base::md5(bytes_of(text)));
    // The CRC is read with value() instead of finish(), and it takes no part in the reuse checks
    // below.
    EXPECT_EQ(crc.value(), base::crc32(bytes_of(text)));
    EXPECT_EQ(base::to_hex(hmac.finish()), "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");

    // After finishing, each starts again (the HMAC under the same key).
    EXPECT_EQ(sha.update("abc").finish(), base::sha256("abc"));
    EXPECT_EQ(md5.update("abc").finish(), base::md5(bytes_of("abc")));
    // Repeating the earlier HMAC result shows that finish() restored the keyed starting state; a
    // reset that lost the key would give a different code.
    EXPECT_EQ(base::to_hex(hmac.update(text).finish()),
              "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
}

// HMAC pads a short key with zero bytes up to the block size, so an empty key is valid and still
// gives a definite result, here over an empty message too.
TEST(Digests, HmacTakesAnEmptyKey) {
    EXPECT_EQ(base::to_hex(base::hmac_sha256({}, {})),
              "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

}  // namespace
