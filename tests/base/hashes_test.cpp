/*
 * Pins the hash functions to fixed values, so that a change in their output is noticed. Known
 * results are compared first, then the same input is fed whole, in pieces and as 64-bit words,
 * which must all agree. Several messages come from one helper that builds counting bytes.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

#include "base/fnv1a.h"
#include "base/siphash.h"

namespace {

// Byte i holds the value i, so a length of 3 gives 00 01 02 and a length of 0 an empty message.
// Values would wrap to 0 after 255.
std::vector<std::uint8_t> counting_bytes(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

TEST(Fnv1a, MatchesPublishedVectorsAndContinues) {
    EXPECT_EQ(base::fnv1a64(""), 0xcbf29ce484222325u);
    EXPECT_EQ(base::fnv1a64("a"), 0xaf63dc4c8601ec8cu);
    EXPECT_EQ(base::fnv1a64("foobar"), 0x85944171f73967e8u);
    EXPECT_EQ(base::Fnv1a64().update("foo").update("bar").value(), base::fnv1a64("foobar"));
    // Evaluating the hash in a static_assert also requires it to stay usable at compile time.
    static_assert(base::fnv1a64("a") == 0xaf63dc4c8601ec8cu);

    // A word is fed lowest byte first: 0x0102030405060708 must hash like the bytes 08 07 up to 01.
    std::array<std::uint8_t, 8> little_endian{0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(base::Fnv1a64(7).update_u64(0x0102030405060708).value(), base::Fnv1a64(7).update(little_endian).value());
}

// The reference vectors of SipHash-2-4: key 00 01 .. 0f, message 00 01 .. (n - 1), result as a little-endian word.
TEST(SipHash, TwoFourMatchesTheReferenceVectors) {
    constexpr std::array<std::uint64_t, 16> expected = {
        0x726fdb47dd0e0e31, 0x74f839c593dc67fd, 0x0d6c8009d9a94f5a, 0x85676696d7fb7e2d,
        0xcf2794e0277187b7, 0x18765564cd99a68d, 0xcbc9466e58fee3ce, 0xab0200f58b01d137,
        0x93f5f5799a932462, 0x9e0082df0ba9e4b0, 0x7a5dbbc594ddb9f3, 0xf4b32f46226bada7,
        0x751e8fbc860ee5fb, 0x14ea5627c0843d90, 0xf723ca908e7af2ee, 0xa129ca6149be45e5,
    };
    // The key bytes 00 to 07, read as a little-endian word, give 0x0706050403020100; bytes 08 to
    // 0f give the second half.
    const std::uint64_t key0 = 0x0706050403020100, key1 = 0x0f0e0d0c0b0a0908;
    // The index into the table is also the message length, so entry 0 belongs to the empty
    // message.
    for (std::size_t length = 0; length < expected.size(); ++length) {
        auto message = counting_bytes(length);
        EXPECT_EQ((base::SipHasher<2, 4>(key0, key1).update(message).finish()), expected[length]) << length;
    }
}

// SipHash-1-3 with both keys zero, the form the program stores, over the same counting messages.
TEST(SipHash, OneThreeWithZeroKeysMatchesKnownValues) {
    struct Case {
        std::size_t length;
        std::uint64_t hash;
    };
    // SipHash takes its input in 8-byte words, so 7, 8, 15 and 16 test both sides of a word
    // boundary.
    constexpr std::array<Case, 7> cases = {{
        {1, 0x68a914128e01e473},
        {3, 0x4d4c9a4a8ef6e0ad},
        {7, 0x2f098ab0c751325a},
        {8, 0xead411e67ebe2eea},
        {15, 0xf30eb725bb91c9ea},
        {16, 0x8972188433a5c5b7},
        {64, 0x75e05fd5bbc870c6},
    }};
    for (const Case& c : cases) {
        EXPECT_EQ(base::siphash13(0, 0, counting_bytes(c.length)), c.hash) << c.length;
    }
    EXPECT_EQ(base::SipHasher13(0, 0).update("quova").finish(), 0x57ead5a450aad813u);
}

TEST(SipHash, FeedingInPiecesGivesTheSameHash) {
    auto message = counting_bytes(41);
    std::uint64_t whole = base::siphash13(1, 2, message);
    // Both ends are included, so an empty first piece and an empty second piece are covered. A
    // split such as 3 leaves part of a word that the second update has to complete.
    for (std::size_t split = 0; split <= message.size(); ++split) {
        base::SipHasher13 hasher(1, 2);
        hasher.update(std::span(message).first(split)).update(std::span(message).subspan(split));
        EXPECT_EQ(hasher.finish(), whole) << split;
    }
    base::SipHasher13 words(1, 2);
    // In little-endian order these two words are the bytes 00 to 0f, the same message as
    // counting_bytes(16).
    words.update_u64(0x0706050403020100).update_u64(0x0f0e0d0c0b0a0908);
    EXPECT_EQ(words.finish(), base::siphash13(1, 2, counting_bytes(16)));
    // Finishing does not consume the state.
    EXPECT_EQ(words.finish(), words.finish());
}

}  // namespace
