/*
 * Checks small control records, the lookup of identity fields in an environment, and session
 * nonces. The record tests encode a valid frame, damage one byte at a fixed offset and expect the
 * message of the check that guards it.
 */
#include "kavlo/isolation/protocol.h"

#include <gtest/gtest.h>

#include <set>

#include "kavlo/isolation/identity.h"

namespace kavlo_isolation::protocol {
namespace {

TEST(ControlRecords, PolicyAndInputModeRoundTripAndRefuseDamage) {
    auto policy = encode_stream_open_policy({1});
    EXPECT_EQ(decode_stream_open_policy(policy)->flags, 1u);
    auto damaged = policy;
    // Flag 1 is the one accepted above, so 2 sets a bit the decoder does not know.
    damaged[12] = 2;
    EXPECT_STREQ(decode_stream_open_policy(damaged).error(), "stream open policy carries unknown flags");
    damaged = policy;
    damaged[23] = 1;
    EXPECT_STREQ(decode_stream_open_policy(damaged).error(), "stream open policy reserved field is nonzero");
    damaged = policy;
    damaged[8] = 2;
    EXPECT_STREQ(decode_stream_open_policy(damaged).error(), "stream open policy version is unknown");
    EXPECT_STREQ(decode_stream_open_policy(std::span(policy).first(23)).error(),
                 "stream open policy frame has the wrong length");

    auto mode = encode_realtime_input_mode(RealtimeInputMode::NoPlaneInput);
    EXPECT_EQ(*decode_realtime_input_mode(mode), RealtimeInputMode::NoPlaneInput);
    mode[8] = 2;
    EXPECT_STREQ(decode_realtime_input_mode(mode).error(), "realtime input mode discriminant is unknown");
    // Byte 8 is still bad from the step before, so this answer also shows that the magic is
    // checked before the discriminant.
    mode[0] = 'X';
    EXPECT_STREQ(decode_realtime_input_mode(mode).error(), "realtime input mode magic does not match");
}

TEST(AudioUnitIdentityLookup, ADuplicateFieldFailsAloneAndAbsentFieldsAreNone) {
    const EnvironmentEntry environment[] = {
        {"KAVLO_AU_NAME", "Gain"}, {"PATH", "/bin"}, {"KAVLO_AU_TYPE", "aufx"}, {"KAVLO_AU_NAME", "Other"}};
    // The result follows a fixed field order, not the order of the environment: the type is at 0
    // although it comes third there. Each entry is a result around an optional, hence the double
    // dereference.
    auto fields = lookup_audio_unit_identity_fields(environment);
    EXPECT_EQ(**fields[0], "aufx");
    EXPECT_FALSE(*fields[1]);
    EXPECT_STREQ(fields[3].error(), "duplicate plug-in identity field");
    EXPECT_FALSE(*fields[4]);
    for (const auto& field : lookup_audio_unit_identity_fields({})) {
        EXPECT_FALSE(*field);
    }
}

TEST(SessionNonce, EveryNonceIsFreshAndNotZero) {
    std::set<identity::Nonce> seen;
    for (int i = 0; i < 64; ++i) {
        const identity::Nonce nonce = identity::fresh_nonce();
        EXPECT_NE(nonce, identity::Nonce{});
        // Inserting into the set reports false for a value already seen, so a repeat within the 64
        // draws fails here.
        EXPECT_TRUE(seen.insert(nonce).second);
    }
}

}  // namespace
}  // namespace kavlo_isolation::protocol
