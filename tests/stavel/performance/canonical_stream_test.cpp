/*
 * Pins the exact bytes that the canonical stream, the field encoders and the keyed samples rest
 * on. The encoder tests write items into a hasher, build the same bytes by hand with Bytes, and
 * compare the digests, so a failure says that the streams differ but not where. The hasher itself
 * is checked against a one-shot hash and a well-known digest, and the samples against fixed
 * ratios. Each hasher is finished once, as its last use.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "base/hex.h"
#include "fingerprint_test_support.h"
#include "stavel/model/source_id.h"
#include "stavel/performance/fingerprint/canonical_stream.h"
#include "stavel/performance/fingerprint/field_encoders.h"
#include "stavel/performance/fingerprint/keyed_samples.h"

namespace stavel_performance::fingerprint {
namespace {

using stavel_model::ratio::Ratio;
using testing::Bytes;

std::string hex_of(Sha256& hasher) {
    return base::to_hex(hasher.finish());
}

TEST(CanonicalStream, ItemsHaveTheirTagsLittleEndianBodiesAndNormalRatios) {
    Sha256 hasher;
    write_stream_start(hasher, "d", 5);
    write_text(hasher, "");
    write_count(hasher, 0);
    write_u32(hasher, 1);
    write_i32(hasher, -2);
    // The fields are set directly so that 6/8 reaches the encoder unreduced; it must write 3/4.
    Ratio unreduced;
    unreduced.num = 6;
    unreduced.den = 8;
    write_ratio(hasher, unreduced);
    Ratio zero_denominator;
    zero_denominator.num = 3;
    // 3/0 has no value and is expected in the stream as 0/1.
    zero_denominator.den = 0;
    write_ratio(hasher, zero_denominator);
    // A number option is a u8 flag and then its item, 05 01 05 07 for 7. A text option uses tag 03
    // for its flag, and an absent one of either kind stops after a 00 flag.
    encode_option_u8(hasher, std::uint8_t{7});
    encode_option_u8(hasher, std::nullopt);
    write_option_text(hasher, std::string("ab"));
    write_option_text(hasher, std::nullopt);

    Bytes expected = testing::stream_start("d", 5);
    expected.text("").count(0).raw({0x07, 1, 0, 0, 0, 0x09, 0xFE, 0xFF, 0xFF, 0xFF});
    expected.raw({0x0B}).le64(3).le64(4).raw({0x0B}).le64(0).le64(1);
    expected.raw({0x05, 0x01, 0x05, 0x07, 0x05, 0x00, 0x03, 0x01}).text("ab").raw({0x03, 0x00});
    EXPECT_EQ(hex_of(hasher), expected.digest_hex());
}

TEST(CanonicalStream, DigestDoesNotDependOnHowBytesAreWritten) {
    // Lengths around the padding boundary and the hasher's own block, written whole and byte by byte.
    for (std::size_t length : {55, 56, 63, 64, 65, 255, 256, 257, 1000}) {
        // 55 bytes are the longest message whose padding fits one 64-byte block: 55 + 1 + 8 = 64.
        // At 56 a second block is needed.
        std::vector<std::uint8_t> bytes(length);
        for (std::size_t i = 0; i < length; ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 7);
        }
        Sha256 whole;
        whole.update(bytes);
        Sha256 pieces;
        for (std::uint8_t byte : bytes) {
            pieces.update_byte(byte);
        }
        const std::string expected = base::to_hex(base::sha256(bytes));
        EXPECT_EQ(hex_of(whole), expected) << length;
        EXPECT_EQ(hex_of(pieces), expected) << length;
    }
}

TEST(CanonicalStream, HasherGivesTheStandardDigest) {
    Sha256 hasher;
    hasher.update(std::string_view("abc"));
    EXPECT_EQ(hex_of(hasher), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // A copy, taken with bytes still in the block and again past it, goes on by itself.
    std::vector<std::uint8_t> long_run(300, 0x5A);
    Sha256 original;
    original.update(std::string_view("ab"));
    // The copy holds only "ab", still short of a block. The 300 bytes that go into the original
    // afterwards must not reach it, and adding "c" gives the digest of "abc" again.
    Sha256 buffered_copy = original;
    original.update(long_run);
    Sha256 later_copy;
    // Assignment to an existing hasher is tested here, where the copy above used construction.
    later_copy = original;
    buffered_copy.update(std::string_view("c"));
    original.update(std::string_view("d"));
    later_copy.update(std::string_view("e"));
    EXPECT_EQ(hex_of(buffered_copy), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::vector<std::uint8_t> expected(long_run);
    expected.insert(expected.begin(), {'a', 'b'});
    expected.push_back('d');
    EXPECT_EQ(hex_of(original), base::to_hex(base::sha256(expected)));
    expected.back() = 'e';
    EXPECT_EQ(hex_of(later_copy), base::to_hex(base::sha256(expected)));
}

TEST(FieldEncoders, ComponentsAndArticulationsUseCanonicalCodes) {
    using stavel_model::identity::ComponentKind;
    using stavel_model::identity::SourceComponent;
    Sha256 hasher;
    // A beam writes its code 0D and then its number 2; the Fermata below has only its code.
    encode_source(hasher, {1, 2, 3, 4, SourceComponent::beam(2), 5});
    encode_source(hasher, {0, 0, 0, 0, ComponentKind::Fermata, 0});
    encode_articulation_kind(hasher, stavel_model::notation::articulation::Spiccato{});
    encode_articulation_kind(
        hasher, stavel_model::notation::articulation::Caesura{stavel_model::notation::CaesuraValue::Curved});

    Bytes expected;
    // Fits only values below 256, since the upper three bytes are fixed at zero.
    const auto u32 = [&](std::uint32_t v) { expected.raw({0x07, int(v), 0, 0, 0}); };
    const auto u64 = [&](std::uint64_t v) { expected.raw({0x08}).le64(v); };
    u32(1), u32(2), u32(3), u64(4), expected.raw({0x05, 0x0D, 0x05, 0x02}), u64(5);
    u32(0), u32(0), u32(0), u64(0), expected.raw({0x05, 0x33}), u64(0);
    expected.raw({0x05, 0x09, 0x05, 0x08, 0x05, 0x03});
    EXPECT_EQ(hex_of(hasher), expected.digest_hex());
}

TEST(FieldEncoders, ActionsSwingsAndDirectivesWriteEveryOptionalForm) {
    namespace playback = stavel_model::playback;
    Sha256 hasher;
    encode_playback_action(hasher, playback::MidiDevice{});
    encode_swing(hasher, playback::swing::Straight{});
    // Called directly, the directive starts with its id flag, without the action code that
    // encode_playback_action puts first.
    encode_play_directive(hasher, playback::PlayDirective{});
    encode_fermata_shape(hasher, stavel_model::notation::OtherFermataShape{});
    playback::MidiInstrument volume_100;
    volume_100.volume = Ratio(100, 1);
    encode_playback_action(hasher, volume_100);

    Bytes expected;
    expected.raw({0x05, 0x01, 0x03, 0x00, 0x05, 0x00}).text("");
    expected.raw({0x05, 0x00, 0x03, 0x00});
    expected.raw({0x03, 0x00}).count(0);
    expected.raw({0x05, 0x08}).text("");
    expected.raw({0x05, 0x02}).text("").raw({0x05, 0x00, 0x03, 0x00, 0x05, 0x00, 0x05, 0x00, 0x05, 0x00});
    expected.raw({0x05, 0x01, 0x0B}).le64(100).le64(1).raw({0x05, 0x00, 0x05, 0x00});
    EXPECT_EQ(hex_of(hasher), expected.digest_hex());
}

TEST(KeyedSamples, MacMapsToEvenlySpacedNonZeroSamples) {
    std::array<std::uint8_t, 32> mac{};
    EXPECT_EQ(sample_of_mac(mac), Ratio(-1, 1));
    mac.fill(0xFF);
    EXPECT_EQ(sample_of_mac(mac), Ratio(1, 1));
    mac.fill(0xAA);
    // A run of AA bytes is 2/3 of a run of FF bytes, and 2 * 2/3 - 1 = 1/3, as a linear mapping
    // onto -1 to 1 gives.
    EXPECT_EQ(sample_of_mac(mac), Ratio(1, 3));
}

TEST(KeyedSamples, SamplesAreReproducibleAndSeparatedByKindAndInputs) {
    TransformKey key{};
    key[0] = 1;
    const std::array<std::uint8_t, 32> revision{};
    const Ratio timing = transform_timing_sample(key, revision, 3, Ratio(1, 2), 7);
    // 2/4 and 1/2 are the same position, so how a ratio was written must not change the sample.
    EXPECT_EQ(transform_timing_sample(key, revision, 3, Ratio(2, 4), 7), timing);
    EXPECT_GE(timing, Ratio(-1, 1));
    EXPECT_LE(timing, Ratio(1, 1));
    EXPECT_NE(timing.num, 0);
    EXPECT_NE(transform_velocity_sample(key, revision, 3, Ratio(1, 2), 7), timing);
    EXPECT_NE(transform_timing_sample(key, revision, 4, Ratio(1, 2), 7), timing);
    EXPECT_NE(transform_timing_sample(key, revision, 3, Ratio(1, 2), 8), timing);
    // Changing the last key byte alone changes the sample, so the key is used to its end.
    key[31] = 9;
    EXPECT_NE(transform_timing_sample(key, revision, 3, Ratio(1, 2), 7), timing);
}

TEST(KeyedSamples, SamplesHaveTheirStoredValues) {
    // Stored values: a change to the message layout, the MAC or the mapping changes every variation.
    TransformKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(i);
    }
    std::array<std::uint8_t, 32> revision{};
    revision.fill(0xAB);
    EXPECT_EQ(transform_timing_sample(key, revision, 3, Ratio(2, 4), 7),
              Ratio(2204938168384635397, 4611686018427387903));
    // The first denominator is 2^62 - 1, and this one is a third of it: the samples share one grid
    // and are reduced to lowest terms.
    EXPECT_EQ(transform_velocity_sample(key, revision, 3, Ratio(2, 4), 7),
              Ratio(898608358521999447, 1537228672809129301));
}

}  // namespace
}  // namespace stavel_performance::fingerprint
