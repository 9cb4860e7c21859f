/*
 * Checks the rack as a value: full equality, and two narrower signatures that leave out part of
 * it. Most rack tests copy shared_rack(), alter a few fields and compare the signatures. The
 * lifecycle signature follows which part uses which route, while the editor signature sees only
 * the collection of routes. The rest covers class IDs, turning a part's instrument into a
 * dedicated rack and back, and the identity and hash of plugin state.
 */
#include "quova/app/racks/instrument_rack.h"

#include <gtest/gtest.h>

namespace {

using namespace quova_app_racks;

RackMemberRoute member(std::size_t part, std::uint8_t channel, std::uint32_t bus) {
    RackMemberRoute m;
    m.part_index = part;
    m.midi.value = RackMidiRoute::Explicit{channel};
    m.output.value = RackMemberOutput::Bus{bus};
    return m;
}

InstrumentRack shared_rack() {
    InstrumentRack rack;
    rack.id = 4;
    rack.path = "/plugins/Strings.vst3";
    rack.uid = RackClassRef::explicit_text("0123456789ABCDEF0123456789ABCDEF");
    rack.state = SharedPluginState({1, 2, 3});
    rack.members = {member(0, 0, 0), member(1, 1, 1)};
    rack.returns = {RackReturnRoute{.id = 1, .output_bus = 2, .label = "Room"}};
    return rack;
}

TEST(RackClassRef, ResolveExplainsWhatIsMissingOrWrong) {
    EXPECT_EQ(RackClassRef{}.resolve_explicit().error().message(), "shared rack requires an explicit VST3 class ID");
    // Empty text counts as no class ID and gets the same message as a missing one; only text that
    // is present but malformed is quoted back.
    EXPECT_EQ(RackClassRef::explicit_text("").resolve_explicit().error().message(),
              "shared rack requires an explicit VST3 class ID");
    EXPECT_EQ(RackClassRef::explicit_text("abc").resolve_explicit().error().message(), "invalid VST3 class ID \"abc\"");
    EXPECT_TRUE(shared_rack().uid.resolve_explicit().has_value());
}

TEST(InstrumentRack, LifecycleSignatureIgnoresStateLabelsAndMixerSettings) {
    InstrumentRack base = shared_rack();
    InstrumentRack changed = base;
    changed.state = SharedPluginState({9});
    changed.members[0].instrument_label = "Violins";
    changed.members[1].voice_key = "2";
    changed.returns[0].gain = 0.5f;
    changed.returns[0].label = "Hall";
    changed.bank = BankMeta{.number = 2, .name = "Strings"};
    EXPECT_EQ(base.lifecycle_route_signature(), changed.lifecycle_route_signature());
    // Shows that the racks really differ, so the equal signatures above do not come from comparing
    // identical values.
    EXPECT_NE(base, changed);

    // The bank was already there with a number and a name, so the output mode alone makes the
    // difference.
    changed.bank->output_mode = BankOutputMode::SharedMain;
    EXPECT_NE(base.lifecycle_route_signature(), changed.lifecycle_route_signature());
}

TEST(InstrumentRack, EditorSignatureTreatsRoutesAsAMultiset) {
    InstrumentRack base = shared_rack();
    InstrumentRack swapped = base;
    // The routes change places while the parts stay: the same two routes remain in the rack, but
    // part 0 now has the one that part 1 had.
    std::swap(swapped.members[0].midi, swapped.members[1].midi);
    std::swap(swapped.members[0].output, swapped.members[1].output);
    EXPECT_EQ(base.editor_signature(), swapped.editor_signature());
    EXPECT_NE(base.lifecycle_route_signature(), swapped.lifecycle_route_signature());

    // A member parked as an unplaced slot with the same route keeps the editor bound.
    InstrumentRack parked = base;
    parked.members.pop_back();
    parked.bank = BankMeta{};
    parked.bank->unplaced.push_back(
        UnplacedSlot{.voice_key = "2", .midi = base.members[1].midi, .output = base.members[1].output});
    EXPECT_EQ(base.editor_signature(), parked.editor_signature());
}

TEST(InstrumentRack, DedicatedShapeAndItsProjection) {
    PartInstrument piano{"", "/plugins/Piano.vst3", SharedPluginState({7}), nullptr};
    InstrumentRack rack = InstrumentRack::dedicated_compatibility(3, 5, piano);
    EXPECT_TRUE(rack.has_dedicated_shape());
    // An empty uid becomes an absent class reference and comes back as empty text, so the round
    // trip invents no ID.
    EXPECT_EQ(rack.uid, RackClassRef{});
    EXPECT_EQ(rack.project_part_instrument().uid, "");
    EXPECT_TRUE(same_instrument_route(rack.project_part_instrument(), piano));

    // One return is enough to end the dedicated shape, although the member and the plugin are
    // unchanged.
    rack.returns.push_back(RackReturnRoute{.id = 1});
    EXPECT_FALSE(rack.has_dedicated_shape());
}

TEST(SharedPluginState, EqualBytesHashAlikeButAreDifferentValues) {
    SharedPluginState a({1, 2, 3});
    SharedPluginState b({1, 2, 3});
    EXPECT_EQ(a.content_hash(), b.content_hash());
    EXPECT_EQ(a, b);
    // same_value asks whether both share one stored value, not whether the bytes match. A weak
    // reference likewise recognises only the value it was taken from.
    EXPECT_FALSE(a.same_value(b));
    EXPECT_TRUE(a.is(a.weak()));
    EXPECT_FALSE(b.is(a.weak()));
    // Fixed across runs and versions: sessions store it.
    EXPECT_EQ(SharedPluginState().content_hash(), plugin_state_hash({}));
    // SipHash-1-3, both keys zero, over the byte count as 8 little-endian bytes and then the bytes.
    EXPECT_EQ(SharedPluginState().content_hash(), 0xbd60acb658c79e45U);
    // The hashed input is eleven bytes: the count 3 as eight bytes, lowest first, then 1, 2 and 3.
    EXPECT_EQ(a.content_hash(), 0x7038a6268d64a5c1U);
    EXPECT_NE(a.content_hash(), SharedPluginState({1, 2}).content_hash());
}

}  // namespace
