/*
 * Checks how accidentals are packed to the left of noteheads, using plain boxes instead of font
 * glyphs so that expected positions can be worked out by hand. Small builders make the accidentals
 * and notehead obstacles, pack() runs them through the standard clearance rules, and exact_x()
 * reads one accidental's place back out of the result. The tests then compare places, widths and
 * separation records. Accidental ids start at 100 while the notehead id is 7, so a record shows
 * which side is which.
 */
#include "stavel/layout/chords/accidental_packing.h"

#include <gtest/gtest.h>

namespace stavel_layout::chords {
namespace {

using collision::ObjectClass;
using stavel_model::notation::Accidental;

// The default box is 1 wide and 2 high around its own origin. The height on the staff is given
// separately as a staff position, so the same box can be used for any note. The id follows from
// the index, so inputs with different indices also have different ids.
AccidentalInput accidental(std::size_t index, std::int32_t position, Accidental value = Accidental::Flat,
                           shape::Bounds box = {0.0, -1.0, 1.0, 1.0},
                           std::optional<metrics::GlyphCutouts> cutouts = std::nullopt) {
    AccidentalInput input;
    input.participant.id = 100 + index;
    input.participant.object_class = ObjectClass::Accidental;
    input.index = index;
    input.bounds = box;
    // Without cut-outs the glyph box stays unset and the accidental is described by its bounds
    // alone.
    if (cutouts) {
        input.glyph_box = AccidentalGlyphBox{box, *cutouts};
    }
    input.staff_position = position;
    input.value = value;
    return input;
}

// Positions count upwards in half spaces while y grows downwards, with position 8 at y 0. Position
// 4 gives y = (8 - 4) * 0.5 = 2, so that head covers y 1.5 to 2.5 and, at x 0, x 0 to 1.2.
AccidentalObstacle notehead_at(std::int32_t position, double x = 0.0) {
    const double y = (8.0 - position) * 0.5;
    auto geometry = shape::ShapeGeometry::from_bounds({x, y - 0.5, x + 1.2, y + 0.5});
    collision::CollisionParticipant head;
    head.id = 7;
    head.object_class = ObjectClass::Notehead;
    return {head, shape::EngravingShape::local(std::make_shared<const shape::ShapeGeometry>(*geometry))};
}

// A refused packing fails the test here but still returns an empty result, so callers can go on
// without reading a missing value. Tests that expect a refusal call pack_accidentals themselves.
AccidentalPacking pack(const std::vector<AccidentalInput>& inputs,
                       const std::vector<AccidentalObstacle>& obstacles = {},
                       shape::DisplacementMemory* memory = nullptr) {
    const auto packing = pack_accidentals(inputs, obstacles, accidental_clearance_rules(), memory);
    EXPECT_TRUE(packing.has_value());
    return packing.value_or(AccidentalPacking{});
}

// Looks the placement up by the caller's index instead of by its place in the list, so tests don't
// depend on the order of placements. A missing index fails the test, and the 0.0 returned is only
// a filler.
double exact_x(const AccidentalPacking& packing, std::size_t index) {
    for (const auto& placement : packing.placements) {
        if (placement.index == index) {
            return placement.exact_x;
        }
    }
    ADD_FAILURE() << "no placement " << index;
    return 0.0;
}

TEST(AccidentalPacking, NoAccidentalsPackToNothing) {
    const auto packing = pack({});
    EXPECT_TRUE(packing.placements.empty());
    EXPECT_FALSE(packing.union_shape);
    EXPECT_EQ(packing.exact_width, 0.0);
    EXPECT_EQ(packing.box_width, 0.0);
}

TEST(AccidentalPacking, AnAccidentalClearsTheNoteheadAndSaysSo) {
    const auto packing = pack({accidental(0, 4)}, {notehead_at(4)});
    ASSERT_EQ(packing.placements.size(), 1u);
    // The head's left edge is at 0 and the box is 1.0 wide, so with a clearance of 0.15 the
    // accidental's origin lands at -1.15. The width of the packing is that same distance.
    EXPECT_NEAR(packing.placements[0].exact_x, -(1.0 + 0.15), 1e-9);
    EXPECT_NEAR(packing.exact_width, 1.15, 1e-9);
    ASSERT_EQ(packing.records.size(), 1u);
    const auto& record = packing.records[0];
    EXPECT_EQ(*record.rule, "accidental-notehead-left");
    EXPECT_EQ(record.first.id, 100u);
    EXPECT_EQ(record.second.id, 7u);
    EXPECT_NEAR(record.required, 0.15, 1e-12);
    EXPECT_EQ(record.shortfall, 0.0) << "resolved by the move";
    EXPECT_NEAR(std::get<collision::Moved>(record.cause).displacement.dx, -1.15, 1e-9);
    EXPECT_FALSE(record.default_rule);
}

// A group met again, in a later measure or a later pass, packs with the clearances measured the first time: the
// same places and the same records as a packing without the memory.
TEST(AccidentalPacking, AGroupOfTheSameInkTakesTheClearancesMeasuredBefore) {
    const auto group = [] { return std::vector{accidental(0, 6), accidental(1, 4), accidental(2, 2)}; };
    const auto heads = [] { return std::vector{notehead_at(6), notehead_at(4), notehead_at(2)}; };
    shape::DisplacementMemory memory;
    (void)pack(group(), heads(), &memory);
    // The first packing must have stored something, or the unchanged size after the second one
    // would prove nothing.
    const std::size_t measured = memory.size();
    EXPECT_GT(measured, 0u);
    const auto again = pack(group(), heads(), &memory);
    EXPECT_EQ(memory.size(), measured);
    // Compared with exact equality, not a tolerance: reusing a stored clearance must not change
    // the result even in the last digit.
    const auto alone = pack(group(), heads());
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(exact_x(again, i), exact_x(alone, i));
    }
    ASSERT_EQ(again.records.size(), alone.records.size());
    for (std::size_t r = 0; r < alone.records.size(); ++r) {
        EXPECT_EQ(again.records[r].separation, alone.records[r].separation);
        EXPECT_EQ(again.records[r].at, alone.records[r].at);
    }
}

TEST(AccidentalPacking, ColumnsAreFilledFirstFitFromTheTop) {
    // Far apart: one column, one x.
    const auto seventh = pack({accidental(0, 10), accidental(1, 4)}, {notehead_at(4), notehead_at(10)});
    // Positions 10 and 4 are 3 spaces apart and the boxes are 2 high, which leaves a full space
    // between them.
    EXPECT_EQ(exact_x(seventh, 0), exact_x(seventh, 1));

    // a and c are apart, b touches both: a and c share the first column, b takes the second.
    const auto three = pack({accidental(0, 8), accidental(1, 5), accidental(2, 2)});
    // The three boxes cover y -1 to 1, 0.5 to 2.5 and 2 to 4. The middle one shares half a space
    // with each neighbour, while the outer two are one space apart.
    EXPECT_EQ(exact_x(three, 0), exact_x(three, 2));
    EXPECT_LT(exact_x(three, 1), exact_x(three, 0) - 1.0);
}

TEST(AccidentalPacking, SharpsInterlockWhereTheyBarelyOverlap) {
    // Boxes 2.54 high and 2.5 apart: they share 0.04 of height.
    const shape::Bounds tall{0.0, -1.27, 1.0, 1.27};
    const auto sharps = pack({accidental(0, 8, Accidental::Sharp, tall), accidental(1, 3, Accidental::Sharp, tall)});
    EXPECT_EQ(exact_x(sharps, 0), exact_x(sharps, 1));
    // The boxes and positions are the same as before and only the second accidental's kind
    // differs, so the shared column above depends on both being sharps.
    const auto mixed = pack({accidental(0, 8, Accidental::Sharp, tall), accidental(1, 3, Accidental::Flat, tall)});
    EXPECT_NE(exact_x(mixed, 0), exact_x(mixed, 1));
}

TEST(AccidentalPacking, CutOutsLetAnAccidentalSitCloserThanItsBox) {
    const metrics::GlyphCutouts notch{std::nullopt, shape::Point{0.5, -0.5}, std::nullopt, std::nullopt};
    const auto packing = pack({accidental(0, 8), accidental(1, 5, Accidental::Flat, {0.0, -1.0, 1.0, 1.0}, notch)});
    ASSERT_EQ(packing.placements.size(), 2u);
    // The boxes share y 0.5 to 1, and the notch frees just that part of the lower box to the right
    // of x 0.5. The first accidental stays at 0, so the second needs 0.5 of ink plus 0.2 of
    // clearance, giving -0.7. By its full box it would need 1.0 + 0.2, giving -1.2.
    EXPECT_NEAR(packing.placements[1].exact_x, -0.7, 1e-9);
    EXPECT_NEAR(packing.placements[1].box_x, -1.2, 1e-9);
    EXPECT_NEAR(packing.box_width, 1.2, 1e-9);
    EXPECT_NEAR(packing.exact_width, 0.7, 1e-9);
}

TEST(AccidentalPacking, RecordsComeInParticipantOrderAndTheColumnsLeaveNothingShort) {
    // The inputs are deliberately out of index order, so sorted records can't come from the input
    // order. The middle head is shifted left to cover x -1.2 to 0.
    const auto packing = pack({accidental(2, 2), accidental(0, 8), accidental(1, 5)},
                              {notehead_at(8), notehead_at(5, -1.2), notehead_at(2)});
    ASSERT_GE(packing.records.size(), 3u);
    for (std::size_t i = 1; i < packing.records.size(); ++i) {
        const auto& a = packing.records[i - 1];
        const auto& b = packing.records[i];
        EXPECT_TRUE(a.first.id < b.first.id || (a.first.id == b.first.id && a.second.id <= b.second.id));
    }
    for (const auto& record : packing.records) {
        EXPECT_EQ(record.shortfall, 0.0);
    }
    // The middle accidental clears the displaced head beside it and the column to its right.
    EXPECT_LT(exact_x(packing, 1), exact_x(packing, 0) - 1.0);
}

TEST(AccidentalPacking, RefusesInputsItCannotPack) {
    const auto rules = accidental_clearance_rules();
    EXPECT_FALSE(pack_accidentals(std::vector{accidental(0, 4), accidental(0, 6)}, {}, rules)) << "same index";
    auto same_id = std::vector{accidental(0, 4), accidental(1, 6)};
    // Different indices give different ids, so copying one over leaves the id as the only
    // duplicate.
    same_id[1].participant.id = same_id[0].participant.id;
    EXPECT_FALSE(pack_accidentals(same_id, {}, rules));
    auto wrong_class = std::vector{accidental(0, 4)};
    wrong_class[0].participant.object_class = ObjectClass::Dot;
    EXPECT_FALSE(pack_accidentals(wrong_class, {}, rules));
    // This box runs from x 0 to x 0, so it has no width.
    EXPECT_FALSE(pack_accidentals(std::vector{accidental(0, 4, Accidental::Flat, {0, 0, 0, 1})}, {}, rules));
}

TEST(AccidentalClearanceRules, HaveTheirFixedDistancesAndFallback) {
    const auto rules = accidental_clearance_rules();
    const auto head = rules.find(ObjectClass::Accidental, ObjectClass::Notehead, collision::RelativePlacement::Left);
    EXPECT_EQ(head.rule.distance, 0.15);
    EXPECT_FALSE(head.is_default);
    EXPECT_EQ(
        rules.find(ObjectClass::Accidental, ObjectClass::Accidental, collision::RelativePlacement::Left).rule.distance,
        0.2);
    // Accidental against stem has no rule of its own, so the lookup still returns a usable rule
    // but marks it as the default.
    const auto other = rules.find(ObjectClass::Accidental, ObjectClass::Stem, collision::RelativePlacement::Left);
    EXPECT_TRUE(other.is_default);
    EXPECT_EQ(*other.rule.id, "accidental-fallback-left");
}

}  // namespace
}  // namespace stavel_layout::chords
