/*
 * Checks base64 encoding and decoding against known pairs, by round trips over binary data, and
 * with malformed text. Decoding and the separate length calculation are held to the same verdict
 * on each text, so a caller can size a buffer from one and trust the other to agree.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(Base64, EncodesThePublishedVectors) {
    // Lengths 0 to 6 meet each remainder modulo 3 at least twice, and so each padding form: none,
    // two signs and one.
    const std::array<std::pair<std::string_view, std::string_view>, 7> cases = {{
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    }};
    for (auto [plain, encoded] : cases) {
        EXPECT_EQ(base::base64_encode(bytes_of(plain)), encoded);
        EXPECT_EQ(base::base64_decode(encoded), bytes_of(plain));
    }
}

TEST(Base64, RoundTripsEveryByte) {
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) {
        all[i] = static_cast<std::uint8_t>(255 - i);
    }
    // Lengths 250 to 256 cover all three padding cases, since 250, 251 and 252 leave remainders 1,
    // 2 and 0. Values run downwards from 255, so only the full length includes byte 0.
    for (std::size_t length = 250; length <= all.size(); ++length) {
        std::vector<std::uint8_t> bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(base::base64_decode(base::base64_encode(bytes)), bytes);
    }
}

TEST(Base64, AcceptsOnlyCanonicalText) {
    struct Case {
        std::string_view text;
        base::Result<std::size_t, base::Base64Error> length;
    };
    using enum base::Base64Error;
    const std::array<Case, 11> cases = {{
        {"QUJD", 3},
        {"QUI=", 2},
        {"QQ==", 1},
        {"", 0},
        {"QUJ=", base::fail(NoncanonicalPadding)},
        {"QU==", base::fail(NoncanonicalPadding)},
        {"QR==", base::fail(NoncanonicalPadding)},
        {"Q===", base::fail(InvalidCharacter)},
        {"QU=D", base::fail(InvalidCharacter)},
        {"QU J", base::fail(InvalidCharacter)},
        {"QUJ", base::fail(LengthNotMultipleOfFour)},
    }};
    for (const Case& c : cases) {
        EXPECT_EQ(base::base64_decoded_length(c.text), c.length) << c.text;
        auto decoded = base::base64_decode(c.text);
        if (c.length) {
            EXPECT_EQ(decoded->size(), *c.length);
        } else {
            EXPECT_EQ(decoded.error(), c.length.error()) << c.text;
        }
    }
    EXPECT_EQ(base::message(LengthNotMultipleOfFour), "base64 text length is not a multiple of four");
}

}  // namespace
