/*
 * Checks effect graphs purely as data: no plug-in is loaded, and the bundle paths are only text.
 * Graphs made of per-part chains and a master chain go through the validator, the slot walk and
 * the ID queries. Single chains go through the content hash, once against a stored value and then
 * against altered copies of a base chain to show which changes move it.
 */
#include "quova/audio/fx.h"

#include <gtest/gtest.h>

namespace quova_audio::fx {
namespace {

using instrument_component::AudioUnitV2Component;
using instrument_component::Vst3Component;

// State bytes are zeros, since only their number matters to the limits.
EffectSlot slot(std::uint64_t id, std::size_t state_bytes = 0) {
    return {id,
            Vst3Component{"/plugins/Verb.vst3", "0123456789ABCDEF0123456789ABCDEF"},
            "Verb",
            "1.2",
            std::vector<std::uint8_t>(state_bytes, 0),
            false};
}

// IDs run upwards from first_id, so chains in one graph need starts far enough apart to stay
// unique.
EffectChain chain_of(std::uint64_t first_id, std::size_t count) {
    EffectChain chain;
    for (std::size_t i = 0; i < count; ++i) {
        chain.push_back(slot(first_id + i));
    }
    return chain;
}

// Folds success and failure into one string, so a failed expectation prints the validator's
// message.
std::string check(const EffectGraphConfig& config) {
    auto result = validate_effect_graph(config);
    return result ? "valid" : result.error().message();
}

TEST(EffectGraph, EmptyGraphsOfAnyPartCountAreValid) {
    EffectGraphConfig none;
    EXPECT_TRUE(none.is_empty());
    EXPECT_EQ(check(none), "valid");
    // The limits count slots, not parts: a hundred empty chains are still an empty graph.
    EffectGraphConfig hundred{std::vector<EffectChain>(100), {}};
    EXPECT_TRUE(hundred.is_empty());
    EXPECT_EQ(check(hundred), "valid");
    EXPECT_FALSE((EffectGraphConfig{{}, chain_of(1, 1)}).is_empty());
}

TEST(EffectGraph, SlotsAreWalkedPartByPartThenMaster) {
    // The empty middle part adds nothing to the walk and does not end it.
    EffectGraphConfig config{{chain_of(1, 2), {}, chain_of(3, 1)}, chain_of(4, 2)};
    std::vector<std::uint64_t> ids;
    for (const EffectSlot* s : config.slots()) {
        ids.push_back(s->id);
    }
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));

    EXPECT_EQ(largest_slot_id(config, 0), 5u);
    // The second argument is a floor: the result is the larger of it and the highest ID in the
    // graph.
    EXPECT_EQ(largest_slot_id(config, 40), 40u);
    // Slot 4 is the first master slot. An ID found nowhere, such as 99, also counts as inactive.
    config.master[0].bypass = true;
    EXPECT_FALSE(is_active_slot(config, 4));
    EXPECT_TRUE(is_active_slot(config, 3));
    EXPECT_FALSE(is_active_slot(config, 99));
}

TEST(EffectGraph, LimitsAreCheckedInOrder) {
    // This chain breaks two rules, its length and a zero ID; the length is reported first.
    EffectChain nine_with_zero = chain_of(1, 9);
    nine_with_zero[0].id = 0;
    EXPECT_EQ(check({{nine_with_zero}, {}}), "An effect chain exceeds eight slots");

    // Four chains of eight reach the limit of 32 exactly, and the single master slot makes 33.
    EffectGraphConfig full{{chain_of(1, 8), chain_of(11, 8), chain_of(21, 8), chain_of(31, 8)}, {}};
    EXPECT_EQ(check(full), "valid");
    full.master = chain_of(100, 1);
    EXPECT_EQ(check(full), "The effect graph exceeds 32 slots");

    // IDs must be unique across parts and master together, not just within one chain.
    EXPECT_EQ(check({{chain_of(7, 1)}, chain_of(7, 1)}), "Effect slot IDs must be nonzero and unique");

    // Two slots at 64 MiB each fill the 128 MiB graph limit exactly, so a single byte in the
    // master chain goes over it.
    EffectGraphConfig heavy{{{slot(1, kMaxSlotStateBytes), slot(2, kMaxSlotStateBytes)}}, {}};
    EXPECT_EQ(check(heavy), "valid");
    heavy.master = {slot(3, 1)};
    EXPECT_EQ(check(heavy), "Effect state exceeds the 128 MiB graph limit");
    EXPECT_EQ(check({{{slot(1, kMaxSlotStateBytes + 1)}}, {}}), "Effect state exceeds the 64 MiB slot limit");
}

// Frozen parts in saved sessions carry this value, so the byte stream behind it must never drift.
TEST(EffectChainHash, MatchesTheStoredStream) {
    // The chain mixes both component kinds, a path with a redundant dot, state bytes and a
    // bypassed slot, so the stored value covers each of them.
    EffectChain chain = {
        {5, Vst3Component{"/plugins/./Verb.vst3", "0123456789ABCDEF0123456789ABCDEF"}, "Verb", "1.2", {1, 2, 3}, false},
        {9,
         AudioUnitV2Component{{0x61756678, 1, 2}, "Maker: Delay", 0x00010203, "com.maker.delay"},
         "Delay",
         "2.0",
         {},
         true},
    };
    EXPECT_EQ(effect_chain_hash(chain), 0xa7a79cddf6c5cae4u);
}

TEST(EffectChainHash, FollowsContentButNotNames) {
    EXPECT_EQ(effect_chain_hash({}), 0u);
    EffectChain chain = {slot(1), slot(2)};
    std::uint64_t base_hash = effect_chain_hash(chain);

    EffectChain renamed = chain;
    renamed[0].name = "Hall";
    EXPECT_EQ(effect_chain_hash(renamed), base_hash);

    EffectChain bypassed = chain;
    bypassed[1].bypass = true;
    EXPECT_NE(effect_chain_hash(bypassed), base_hash);

    EffectChain swapped = {chain[1], chain[0]};
    EXPECT_NE(effect_chain_hash(swapped), base_hash);

    // These spellings name the same path once dots and doubled slashes are normalised.
    for (const char* same_place : {"/plugins/./Verb.vst3", "/plugins//Verb.vst3", "/plugins/Verb.vst3/."}) {
        EffectChain moved = chain;
        moved[0].component = Vst3Component{same_place, "0123456789ABCDEF0123456789ABCDEF"};
        EXPECT_EQ(effect_chain_hash(moved), base_hash) << same_place;
    }
    EffectChain elsewhere = chain;
    // Only the slash has moved. Joined without separators, both paths read pluginsVerb.vst3, so
    // the hash must keep the boundaries between path parts.
    elsewhere[0].component = Vst3Component{"/plugin/sVerb.vst3", "0123456789ABCDEF0123456789ABCDEF"};
    EXPECT_NE(effect_chain_hash(elsewhere), base_hash);
}

}  // namespace
}  // namespace quova_audio::fx
