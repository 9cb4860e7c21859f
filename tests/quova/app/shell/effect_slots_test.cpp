/*
 * Checks how the effect chains of a shell state, one for each part and one for the master, are
 * installed and edited. Tests hand a whole graph to install_effects or a single change to
 * edit_effects, then look at slot order, the error text and the generation counter, which moves
 * when the effects really change. The graph is held through a shared pointer, and an edit puts a
 * new graph in its place, so earlier holders keep what they had.
 */
#include "quova/app/shell/effect_slots.h"

#include <gtest/gtest.h>

#include <limits>

#include "quova/app/shell/projection.h"

namespace {

using namespace quova_app_shell;
namespace fx = quova_audio::fx;

// Slots differ in their id alone, so a list of ids is enough to check a chain's order.
fx::EffectSlot slot(std::uint64_t id) {
    return fx::EffectSlot{
        id,      quova_audio::instrument_component::Vst3Component{"/fx/Plate.vst3", "00000000000000000000000000000001"},
        "Plate", "1.0",
        {},      false};
}

ShellState shell_of(std::size_t part_count) {
    std::vector<PartRow> rows(part_count);
    for (std::size_t i = 0; i < part_count; ++i)
        rows[i].voice_key = "V" + std::to_string(i + 1);
    return from_part_rows(std::move(rows), 1);
}

std::vector<std::uint64_t> ids(const fx::EffectChain& chain) {
    std::vector<std::uint64_t> out;
    for (const auto& s : chain)
        out.push_back(s.id);
    return out;
}

TEST(EffectSlots, AnInstalledGraphPushesTheNextIdentityPastItsLargest) {
    ShellState s = shell_of(2);
    // The next id starts below those in the graph. The largest of 7, 41 and 12, taken over the
    // parts and the master, is 41, so 42 is handed out next.
    s.next_effect_id = 3;
    fx::EffectGraphConfig graph;
    graph.parts = {{slot(7)}, {slot(41)}};
    graph.master = {slot(12)};
    ASSERT_TRUE(install_effects(s, graph));
    EXPECT_EQ(*allocate_effect_id(s), 42u);
    EXPECT_EQ(*allocate_effect_id(s), 43u);
    EXPECT_EQ(s.effects_generation, 1u);
    EXPECT_TRUE(s.changed);

    // The same graph again replaces nothing.
    s.changed = false;
    ASSERT_TRUE(install_effects(s, graph));
    EXPECT_EQ(s.effects_generation, 1u);
    EXPECT_FALSE(s.changed);
}

TEST(EffectSlots, RefusedGraphsLeaveTheEffectsAlone) {
    ShellState s = shell_of(1);
    fx::EffectGraphConfig twice;
    // The same id twice in one chain would make an edit by id ambiguous.
    twice.master = {slot(5), slot(5)};
    auto refused = install_effects(s, twice);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Effect slot IDs must be nonzero and unique");

    fx::EffectGraphConfig last;
    // No id can follow the largest 64-bit value: one more would wrap to zero, which is no valid
    // slot id. The graph is refused before anything is stored.
    last.master = {slot(std::numeric_limits<std::uint64_t>::max())};
    refused = install_effects(s, last);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kEffectIdsExhausted);
    EXPECT_TRUE(s.effects->is_empty());
    EXPECT_EQ(s.effects_generation, 0u);

    // The allocator likewise refuses at the maximum instead of handing it out and wrapping.
    s.next_effect_id = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(allocate_effect_id(s).error(), kEffectIdsExhausted);
}

TEST(EffectSlots, EditsOfOneChain) {
    ShellState s = shell_of(3);
    const EffectChainTarget last_part{EffectChainTarget::Kind::Part, 2};
    for (std::uint64_t id : {1, 2, 3})
        ASSERT_TRUE(edit_effects(s, last_part, AddEffect{slot(id)}));
    // Adding to the last part's chain makes one chain a part.
    ASSERT_EQ(s.effects->parts.size(), 3u);
    EXPECT_EQ(ids(s.effects->parts[2]), (std::vector<std::uint64_t>{1, 2, 3}));

    const auto generation = s.effects_generation;
    // With the order 1, 2, 3, slot 1 can't go earlier, 3 can't go later and 99 isn't there. These
    // edits succeed but change nothing, so the generation must stay where it is.
    ASSERT_TRUE(edit_effects(s, last_part, MoveEffect{1, MoveEffect::Direction::Earlier}));
    ASSERT_TRUE(edit_effects(s, last_part, MoveEffect{3, MoveEffect::Direction::Later}));
    ASSERT_TRUE(edit_effects(s, last_part, RemoveEffect{99}));
    EXPECT_EQ(s.effects_generation, generation);

    // Slot 3 trades places with 2, which puts it at index 1, where the bypass check below looks
    // for it.
    ASSERT_TRUE(edit_effects(s, last_part, MoveEffect{3, MoveEffect::Direction::Earlier}));
    EXPECT_EQ(ids(s.effects->parts[2]), (std::vector<std::uint64_t>{1, 3, 2}));
    ASSERT_TRUE(edit_effects(s, last_part, BypassEffect{3, true}));
    EXPECT_TRUE(s.effects->parts[2][1].bypass);
    ASSERT_TRUE(edit_effects(s, last_part, RemoveEffect{1}));
    EXPECT_EQ(ids(s.effects->parts[2]), (std::vector<std::uint64_t>{3, 2}));

    ASSERT_TRUE(edit_effects(s, {EffectChainTarget::Kind::Master, 0}, AddEffect{slot(4)}));
    EXPECT_EQ(ids(s.effects->master), (std::vector<std::uint64_t>{4}));
}

TEST(EffectSlots, APartThatIsGoneIsRefused) {
    ShellState s = shell_of(5);
    // Five parts have the indices 0 to 4, so 5 is the first one past the end.
    auto refused = edit_effects(s, {EffectChainTarget::Kind::Part, 5}, AddEffect{slot(1)});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kEffectPartGone);
    EXPECT_TRUE(s.effects->is_empty());
}

TEST(EffectSlots, TheGraphHeldElsewhereIsNeverChangedUnderneath) {
    ShellState s = shell_of(1);
    ASSERT_TRUE(edit_effects(s, {EffectChainTarget::Kind::Master, 0}, AddEffect{slot(1)}));
    // Copies the pointer, not the graph. If an edit wrote into the shared graph, the bypass would
    // show up here too.
    const auto held = s.effects;
    ASSERT_TRUE(edit_effects(s, {EffectChainTarget::Kind::Master, 0}, BypassEffect{1, true}));
    EXPECT_FALSE(held->master[0].bypass);
    EXPECT_TRUE(s.effects->master[0].bypass);
}

}  // namespace
