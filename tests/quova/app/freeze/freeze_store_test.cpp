// The stores of frozen audio: the shared budget, revisions, ownership of rack entries and the route hash that
// decides whether frozen rack audio can follow a change of the rack.
#include "quova/app/freeze/freeze_store.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/fnv1a.h"

namespace quova_app_freeze {
namespace {

using quova_audio::frozen_rack::FrozenPartDestination;
using quova_audio::frozen_rack::FrozenRackArtifactSet;
using quova_audio::frozen_rack::FrozenRackOutput;
using quova_audio::frozen_rack::FrozenReturnDestination;
using quova_audio::shared_pcm::SharedPcm;

// The byte counts below rest on four bytes per float, so 1,000 samples take 4,000 bytes. Spare
// capacity is dropped first to keep the allocation at that size. Each call makes a buffer of its
// own, even for equal samples.
SharedPcm pcm(std::size_t samples) {
    std::vector<float> v(samples, 0.25f);
    v.shrink_to_fit();
    return SharedPcm::from(std::move(v));
}

// The shared starting point of the rack tests: two members with different outputs and event buses,
// and one return with id 5. It is built anew on each call, so a test can change its copy and
// compare it with an untouched one.
quova_app_racks::InstrumentRack rack_with_return() {
    quova_app_racks::InstrumentRack rack;
    rack.id = 7;
    rack.members.push_back({std::nullopt, 0, "v1", 0, {}, {quova_app_racks::RackMemberOutput::Bus{0}}});
    rack.members.push_back({std::nullopt, 1, "v2", 1, {quova_app_racks::RackMidiRoute::Explicit{3}}, {}});
    rack.returns.push_back({5, 1, "Room", 1.0f, 0.0f, false, false});
    return rack;
}

// Builds the frozen audio that goes with rack_with_return: one output for part 0 and one for
// return 5, with the same gain and pan as in the rack. The check on the set is an EXPECT because
// an ASSERT can't be used in a function that returns a value.
FrozenRackArtifactSet artifacts(SharedPcm a, SharedPcm b) {
    std::vector<FrozenRackOutput> outputs{{FrozenPartDestination{0}, std::move(a)},
                                          {FrozenReturnDestination{5, 1.0f, 0.0f, false, false}, std::move(b)}};
    auto set = FrozenRackArtifactSet::try_new(7, 48'000, 2, std::move(outputs));
    EXPECT_TRUE(set.has_value());
    return std::move(*set);
}

// The token and the source revision are fixed, so two stamps of equal racks give the same
// authority; the ownership test relies on that.
RackFreezeStamp stamp_of(const quova_app_racks::InstrumentRack& rack) {
    RackFreezeStamp stamp;
    stamp.rack = rack;
    stamp.freeze_token = {7, 1, 2, 3};
    stamp.source_revision = 11;
    return stamp;
}

// The second install of part 2 replaces 4,000 bytes with 4,000, so the sum stays while the
// revision still rises. Two installs of part 2, one of part 3 and one removal give revision 4; the
// removal that finds nothing adds none.
TEST(FrozenStemStore, ReplacingAPartCountsOnlyTheDifference) {
    FrozenStemStore store;
    ASSERT_TRUE(store.install(2, pcm(1'000), {}).has_value());
    EXPECT_EQ(store.allocated_bytes(), 4'000u);
    ASSERT_TRUE(store.install(2, pcm(1'000), {}).has_value());
    EXPECT_EQ(store.allocated_bytes(), 4'000u);
    EXPECT_EQ(store.revision(), 2u);
    ASSERT_TRUE(store.install(3, pcm(500), {}).has_value());
    EXPECT_EQ(store.allocated_bytes(), 6'000u);
    EXPECT_TRUE(store.remove(2).has_value());
    EXPECT_EQ(store.allocated_bytes(), 2'000u);
    EXPECT_FALSE(store.remove(2).has_value());
    EXPECT_EQ(store.revision(), 4u);
}

TEST(FrozenStemStore, TheBudgetIsTwoGibibytesWithSaturatingSums) {
    FrozenStemStore store;
    ASSERT_TRUE(store.install(0, pcm(1'000), {}).has_value());
    // The 4,000 stored bytes of part 0 and the new audio add up to exactly the budget, which is
    // still allowed. One more byte held elsewhere, as in the next call, is refused.
    EXPECT_EQ(store.check_allocated_bytes(1, kFrozenPcmBudgetBytes - 4'000, 0), kFrozenPcmBudgetBytes);
    auto over = store.check_allocated_bytes(1, kFrozenPcmBudgetBytes - 4'000, 1);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().message(),
              "frozen PCM would use 2147483649 bytes, exceeding the 2147483648-byte session budget");
    // Replacing part 0 itself does not count its old audio.
    EXPECT_TRUE(store.check_allocated_bytes(0, kFrozenPcmBudgetBytes, 0).has_value());
    // Here 8 plus the largest size minus 4 would wrap round to a small number and pass as within
    // the budget. The sum stops at the largest value instead, and is refused.
    auto huge = store.check_allocated_bytes(1, 8, std::numeric_limits<std::size_t>::max() - 4);
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error().requested_bytes, std::numeric_limits<std::size_t>::max());
    // Checking is no change: only the single install has raised the revision.
    EXPECT_EQ(store.revision(), 1u);
}

// Emptying or removing from an empty store leaves the revision at 0, so the 2 at the end comes
// from one install and one take_all that found an entry.
TEST(FrozenRackStore, ChecksInstallsAndTakesEntriesOut) {
    FrozenRackStore store;
    EXPECT_FALSE(store.remove(7).has_value());
    EXPECT_TRUE(store.take_all().empty());
    EXPECT_EQ(store.revision(), 0u);
    auto set = artifacts(pcm(200), pcm(200));
    // Two outputs of 200 samples take 1,600 bytes, and the 100 bytes held elsewhere are added.
    EXPECT_EQ(store.check_install(7, set, 100), 1'700u);
    // At four bytes a sample, 2^62 samples are 2^64 bytes, which would wrap to 0 in 64 bits. The
    // next call asks for exactly the budget in samples and goes over it by the one other byte.
    EXPECT_FALSE(store.check_sample_count(7, std::uint64_t{1} << 62, 0).has_value());
    EXPECT_FALSE(store.check_sample_count(7, kFrozenPcmBudgetBytes / 4, 1).has_value());
    store.install(7, {std::move(set), stamp_of(rack_with_return())});
    EXPECT_EQ(store.allocated_bytes(), 1'600u);
    EXPECT_EQ(store.check_install(7, artifacts(pcm(100), pcm(100)), 0), 800u);  // the entry it replaces is free
    EXPECT_EQ(store.take_all().size(), 1u);
    EXPECT_EQ(store.allocated_bytes(), 0u);
    EXPECT_EQ(store.revision(), 2u);
}

// Ownership needs the same rack id, the same authority and the same buffers. Comparing samples
// would not do, since a second render can hold equal audio that the store does not own.
TEST(FrozenRackStore, AnOwnerMustHoldTheVeryBuffersOfTheEntry) {
    FrozenRackStore store;
    auto a = pcm(200);
    auto b = pcm(200);
    store.install(7, {artifacts(a, b), stamp_of(rack_with_return())});
    auto authority = stamp_of(rack_with_return()).authority();
    EXPECT_TRUE(store.matches_owner(7, authority, artifacts(a, b)));
    EXPECT_FALSE(store.matches_owner(7, authority, artifacts(a, pcm(200))));  // equal samples, another buffer
    auto other_grant = authority;
    other_grant.freeze_token[3] = 4;
    EXPECT_FALSE(store.matches_owner(7, other_grant, artifacts(a, b)));
    EXPECT_FALSE(store.matches_owner(8, authority, artifacts(a, b)));
}

// Each case changes one thing in a fresh rack and tells whether the stored audio may stay.
// Settings of a return are taken over without a new render, while a changed route or plug-in state
// makes the store refuse.
TEST(FrozenRackStore, ReturnMixChangesRebindButRouteChangesDoNot) {
    using Change = void (*)(quova_app_racks::InstrumentRack&);
    struct Case {
        const char* name;
        Change change;
        bool follows;
    };
    const Case cases[] = {
        {"return gain", [](auto& r) { r.returns[0].gain = 0.5f; }, true},
        {"return pan", [](auto& r) { r.returns[0].pan = -0.5f; }, true},
        {"return mute and solo", [](auto& r) { r.returns[0].mute = r.returns[0].solo = true; }, true},
        {"labels", [](auto& r) { r.returns[0].label = "Hall", r.members[0].voice_key = "v9"; }, true},
        {"member output bus", [](auto& r) { r.members[0].output = {quova_app_racks::RackMemberOutput::Bus{1}}; },
         false},
        {"member event bus", [](auto& r) { r.members[1].event_bus = 2; }, false},
        {"member channel", [](auto& r) { r.members[1].midi = {quova_app_racks::RackMidiRoute::Explicit{4}}; }, false},
        {"another return",
         [](auto& r) {
             r.returns.push_back({6, 2, "Far", 1.0f, 0.0f, false, false});
         },
         false},
        {"plug-in state",
         [](auto& r) {
             r.state = quova_app_racks::SharedPluginState({1, 2, 3});
         },
         false},
    };
    for (const auto& c : cases) {
        FrozenRackStore store;
        store.install(7, {artifacts(pcm(200), pcm(200)), stamp_of(rack_with_return())});
        auto rack = rack_with_return();
        c.change(rack);
        bool same_route = rack_route_content_hash(rack) == rack_route_content_hash(rack_with_return());
        // Plug-in state is the one case where the two answers differ: the route hash ignores it,
        // yet rebinding is refused, so an equal route hash alone does not show that the audio
        // still fits.
        EXPECT_EQ(same_route, c.follows || std::string_view(c.name) == "plug-in state") << c.name;
        EXPECT_EQ(store.rebind_return_controls(rack), c.follows) << c.name;
        // An accepted change takes the revision from 1 to 2; a refused one leaves the entry's
        // revision at 1.
        EXPECT_EQ(store.revision(), c.follows ? 2u : 1u) << c.name;
        if (c.follows) {
            EXPECT_EQ(store.get(7)->stamp.rack, rack) << c.name;
            EXPECT_EQ(store.get(7)->artifacts.returns()[0].return_id, 5u);
        }
    }
    FrozenRackStore store;
    store.install(7, {artifacts(pcm(200), pcm(200)), stamp_of(rack_with_return())});
    EXPECT_TRUE(store.rebind_return_controls(rack_with_return()));  // nothing to do
    EXPECT_EQ(store.revision(), 1u);
}

// Pins the exact bytes fed to the hash, so a change of their order or width shows up here even if
// the racks still compare as expected.
TEST(RackRouteContentHash, IsFnvOverTheRoutesFromItsOwnBasis) {
    quova_app_racks::InstrumentRack rack;
    rack.members.push_back({std::nullopt, 3, std::nullopt, 2, {}, {quova_app_racks::RackMemberOutput::Bus{1}}});
    base::Fnv1a64 h(0x5c91fca73e346bb7);
    h.update_u64(1).update_u64(3);
    // The length is given because the text holds zero bytes, at the first of which a plain
    // string_view would end.
    h.update(std::string_view("\x02\x00\x00\x00\x00\x01\x01", 7));
    h.update_u64(0);
    EXPECT_EQ(rack_route_content_hash(rack), h.value());
    // A default bank adds nothing to the hash. Only the shared main output appends its text, after
    // everything hashed so far, which is why h can simply be carried on.
    rack.bank = quova_app_racks::BankMeta{};
    EXPECT_EQ(rack_route_content_hash(rack), h.value());
    rack.bank->output_mode = quova_app_racks::BankOutputMode::SharedMain;
    EXPECT_EQ(rack_route_content_hash(rack), h.update(std::string_view("shared-main-output")).value());
}

// The layer flags become a text of nine digits, where the pedal is the fourth. Moving the 0 to the
// third place keeps the number of ones but must still count as a difference.
TEST(FreezeStamp, IngredientsCompareEveryFieldAsText) {
    FreezeStamp stamp;
    stamp.style = quova_performer::style::PlaybackStyle::PopRock;
    stamp.layers.pedal = false;
    auto in = stamp.ingredients();
    EXPECT_EQ(in.style, "Pop / Rock");
    EXPECT_EQ(in.layers, "111011111");
    auto reordered = in;
    reordered.layers = "110111111";
    EXPECT_NE(in, reordered);
    auto with_effects = in;
    with_effects.effects_hash = 9;
    EXPECT_NE(in, with_effects);

    quova_app_racks::PartInstrument instrument{"ABCD", "/plugins/Piano.vst3", quova_app_racks::SharedPluginState({7}),
                                               nullptr};
    auto current = FreezeIngredients::current(4, instrument, "Pop / Rock", 30, 60, "111011111", 44'100, 2);
    EXPECT_EQ(current.midi_engine_revision, kMidiEngineRevision);
    EXPECT_EQ(current.path, "/plugins/Piano.vst3");
    // The plug-in state enters as the hash of its bytes, made by the same function as the store's,
    // and an instrument without effects gives an effects hash of 0.
    EXPECT_EQ(current.state_hash, FrozenStemStore::hash_bytes(std::vector<std::uint8_t>{7}));
    EXPECT_EQ(current.effects_hash, 0u);
}

}  // namespace
}  // namespace quova_app_freeze
