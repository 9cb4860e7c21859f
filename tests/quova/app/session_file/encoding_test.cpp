/*
 * Checks the small rules of the session format at their edges: base64 text, compressed bodies,
 * decoded size budgets, the reader version, history capping and the flag string. Bodies made by
 * encode_body go back through decode_body, which charges its size to a DecodedBudget shared by
 * successive calls. Several refusals are compared with the exact text given to damaged(), so
 * rewording a message breaks these tests.
 */
#include "quova/app/session_file/encoding.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace quova_app_session_file;

TEST(StateBase64, CanonicalFormsOnly) {
    struct Case {
        const char* text;
        std::int64_t length;  // -1: refused
        const char* message;
    };
    const Case cases[] = {
        {"QUJD", 3, nullptr},
        {"QUI=", 2, nullptr},
        {"QQ==", 1, nullptr},
        {"", 0, nullptr},
        {"QUJ=", -1, "plug-in state contains noncanonical base64 padding bits"},
        {"QU==", -1, "plug-in state contains noncanonical base64 padding bits"},
        {"QR==", -1, "plug-in state contains noncanonical base64 padding bits"},
        {"Q===", -1, "plug-in state contains invalid base64"},
        {"QU=D", -1, "plug-in state contains invalid base64"},
        {"QUJ", -1, "plug-in state base64 length is not a multiple of four"},
    };
    for (const Case& c : cases) {
        auto length = validated_state_b64_decoded_len(c.text);
        if (c.length >= 0) {
            ASSERT_TRUE(length.has_value()) << c.text;
            EXPECT_EQ(*length, static_cast<std::uint64_t>(c.length)) << c.text;
            // The length check and the decoder must agree, because one predicts the size that the
            // other produces.
            EXPECT_EQ(data_unb64(c.text)->size(), static_cast<std::size_t>(c.length));
        } else {
            ASSERT_FALSE(length.has_value()) << c.text;
            EXPECT_EQ(length.error(), damaged(c.message)) << c.text;
            EXPECT_FALSE(data_unb64(c.text).has_value());
        }
    }
}

TEST(BodyEncoding, LongBodiesAreCompressedAndDecodeWithinTheirLimits) {
    // 512 bytes stay plain; one byte more switches to zstd.
    EXPECT_EQ(encode_body(std::string(512, 'a')).encoding, "plain");
    EncodedBody long_body = encode_body(std::string(513, 'a'));
    EXPECT_EQ(long_body.encoding, "zstd");

    DecodedBudget budget{0, 1000};
    EXPECT_EQ(decode_body("zstd", long_body.bytes, "chat body", budget, 1000), std::string(513, 'a'));
    EXPECT_EQ(budget.used, 513u);

    // A small body that inflates beyond the row limit is stopped one byte past it.
    EncodedBody bomb = encode_body(std::string(1 << 20, 'x'));
    DecodedBudget roomy{0, kMaxSessionFileBytes};
    auto refused = decode_body("zstd", bomb.bytes, "chat body", roomy, 4096);
    EXPECT_EQ(refused.error(), damaged("chat body exceeds the per-row decoded size limit"));
    // A refused body charges nothing, so the budget can still be used for the next row.
    EXPECT_EQ(roomy.used, 0u);

    // The remaining budget bounds it too.
    DecodedBudget tight{kMaxSessionFileBytes - 10, kMaxSessionFileBytes};
    // Only ten bytes remain, fewer than the row limit, so the message blames the aggregate and not
    // the row.
    EXPECT_EQ(decode_body("zstd", bomb.bytes, "chat body", tight, kMaxRowDecodedBytes).error(),
              damaged("decoded session metadata exceeds the aggregate size limit while reading chat body"));

    std::array<std::uint8_t, 4> junk{1, 2, 3, 4};
    EXPECT_TRUE(decode_body("zstd", junk, "x", roomy, 100).error().detail.starts_with("bad zstd body: "));
    EXPECT_EQ(decode_body("lz4", junk, "x", roomy, 100).error().message(),
              "session file is damaged: unknown encoding \"lz4\"");
    // 0xE9 opens a three-byte UTF-8 sequence, but 0x41 is not a continuation byte.
    std::array<std::uint8_t, 2> latin1{0xE9, 0x41};
    EXPECT_TRUE(decode_body("plain", latin1, "x", roomy, 100).error().detail.starts_with("bad utf-8 body: "));
}

TEST(DecodedBudget, AChargeMayReachTheLimitExactly) {
    DecodedBudget budget{kMaxSessionFileBytes - 10, kMaxSessionFileBytes};
    // Copied before the charge, so that both budgets start ten bytes below the limit.
    DecodedBudget copy = budget;
    EXPECT_TRUE(budget.charge("title", 10).has_value());
    EXPECT_EQ(copy.charge("title", 11).error(),
              damaged("decoded session metadata exceeds the aggregate size limit while reading title"));
    // 1 plus the largest 64-bit value wraps to 0, so a plain sum would look as if it fitted.
    DecodedBudget full{1, kMaxSessionFileBytes};
    EXPECT_EQ(full.charge("title", ~std::uint64_t{0}).error(),
              damaged("decoded session metadata exceeds the aggregate size limit"));
}

TEST(ReaderVersion, OnlyANewerMajorIsRefused) {
    EXPECT_EQ(check_reader_version_against("8.0.0").error().message(),
              "session needs a newer quova (min reader version 8.0.0)");
    // Text without a readable major number, such as "beta", is accepted too.
    for (const char* accepted : {"7.9.9", "7", "+7.1", "beta", "1.0.0"}) {
        EXPECT_TRUE(check_reader_version_against(accepted).has_value()) << accepted;
    }
}

TEST(History, KeepsTheFirstAndTheNewest) {
    std::vector<int> revisions;
    for (int i = 1; i <= 51; ++i) {
        revisions.push_back(i);
    }
    // One entry too many drops revision 2: the first stays, then come 3 to 51.
    auto kept = capped_history(revisions);
    ASSERT_EQ(kept.size(), 50u);
    EXPECT_EQ(*kept[0], 1);
    EXPECT_EQ(*kept[1], 3);
    EXPECT_EQ(*kept.back(), 51);
    revisions.pop_back();
    EXPECT_EQ(capped_history(revisions).size(), 50u);
}

TEST(InterpretationFlags, OneCharacterALayer) {
    // Position in the array is position in the text, so layers 3 and 7 set the fourth and eighth
    // characters.
    std::array<bool, 9> layers{};
    layers[3] = true;  // pedal
    layers[7] = true;  // swing
    EXPECT_EQ(interpretation_flags(layers), "000100010");
}

}  // namespace
