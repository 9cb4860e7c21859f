#include "stavel/layout/curves/curve_scene.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "curve_scene_fixture.h"

namespace stavel_layout::curves {
namespace {

using collision::ObjectClass;
using stavel_layout::testing::chord_note;
using stavel_layout::testing::note;
using stavel_layout::testing::score_of;
using testing::bends_up;
using testing::CurveSceneFixture;

std::string notations(std::string_view inner) {
    return "<notations>" + std::string(inner) + "</notations>";
}
std::string tied(std::string_view type) {
    return "<tie type=\"" + std::string(type) + "\"/>" + notations("<tied type=\"" + std::string(type) + "\"/>");
}
std::string slur(std::string_view type) {
    return notations("<slur type=\"" + std::string(type) + "\" number=\"1\"/>");
}

// Whether the curve's ink meets an object it has no allowance to touch.
bool touches_unallowed(const scene::EngravingSceneBuilder& builder, const scene::PlacedObject& curve,
                       const scene::PlacedObject& other) {
    for (const auto& allowance : builder.contact_allowances()) {
        if ((allowance.first == curve.id && allowance.second == other.id) ||
            (allowance.second == curve.id && allowance.first == other.id)) {
            return false;
        }
    }
    return curve.shapes.shape.overlaps(other.shapes.clearance_shape);
}

TEST(CurveScene, TiedFourNoteChordHasTwoTiesUpAndTwoDown) {
    const std::string chord_start =
        note("C4", "whole", 16, tied("start")) + chord_note("E4", "whole", 16, tied("start")) +
        chord_note("G4", "whole", 16, tied("start")) + chord_note("C5", "whole", 16, tied("start"));
    const std::string chord_stop = note("C4", "whole", 16, tied("stop")) + chord_note("E4", "whole", 16, tied("stop")) +
                                   chord_note("G4", "whole", 16, tied("stop")) +
                                   chord_note("C5", "whole", 16, tied("stop"));
    CurveSceneFixture fixture(score_of({chord_start, chord_stop}));
    fixture.place_curves(1 << 20);
    auto ties = fixture.of_class(ObjectClass::Tie);
    ASSERT_EQ(ties.size(), 4u);
    std::ranges::sort(ties, {}, [](const scene::PlacedObject* t) { return (*t->attachments)[0].point.y; });
    EXPECT_TRUE(bends_up(*ties[0]));
    EXPECT_TRUE(bends_up(*ties[1]));
    EXPECT_FALSE(bends_up(*ties[2]));
    EXPECT_FALSE(bends_up(*ties[3]));
    for (const auto* tie : ties) {
        EXPECT_LT((*tie->attachments)[0].point.x, (*tie->attachments)[1].point.x);
    }
}

TEST(CurveScene, SlurOverAHighMiddleNoteTouchesNoHeadOrStem) {
    CurveSceneFixture fixture(score_of({note("E4", "quarter", 4, slur("start")) + note("A5", "quarter", 4) +
                                        note("E4", "quarter", 4, slur("stop")) + note("E4", "quarter", 4)}));
    fixture.place_curves(1 << 20);
    const auto slurs = fixture.of_class(ObjectClass::Slur);
    ASSERT_EQ(slurs.size(), 1u);
    EXPECT_TRUE(bends_up(*slurs[0]));
    for (const auto cls : {ObjectClass::Notehead, ObjectClass::Stem}) {
        for (const auto* other : fixture.of_class(cls)) {
            EXPECT_FALSE(touches_unallowed(fixture.builder, *slurs[0], *other)) << other->id;
        }
    }
    // The slur starts and ends on its notes: each end is related to its notehead.
    std::size_t endpoint_relations = 0;
    for (const auto& r : fixture.builder.relationships()) {
        endpoint_relations += r.kind == scene::RelationshipKind::CurveNotehead ? 1 : 0;
    }
    EXPECT_EQ(endpoint_relations, 2u);
}

TEST(CurveScene, ReplayBudgetOfZeroGivesTheSameScene) {
    const auto score = score_of({note("E4", "quarter", 4, slur("start")) + note("A5", "quarter", 4) +
                                     note("E4", "quarter", 4, slur("stop")) + note("G4", "quarter", 4, tied("start")),
                                 note("G4", "half", 8, tied("stop")) + note("C5", "quarter", 4, slur("start")) +
                                     note("D5", "quarter", 4, slur("stop"))});
    CurveSceneFixture replayed(score);
    replayed.place_curves(1 << 20);
    CurveSceneFixture solved(score);
    solved.place_curves(0);
    EXPECT_GT(replayed.recorded, 0u);
    EXPECT_EQ(solved.recorded, 0u);

    const auto& a = replayed.builder.objects();
    const auto& b = solved.builder.objects();
    ASSERT_EQ(a.size(), b.size());
    std::size_t curves = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].key, b[i].key);
        EXPECT_EQ(a[i].object_class, b[i].object_class);
        EXPECT_EQ(*a[i].attachments, *b[i].attachments);
        EXPECT_EQ(a[i].shapes.shape.bounds(), b[i].shapes.shape.bounds());
        if (a[i].object_class == ObjectClass::Tie || a[i].object_class == ObjectClass::Slur) {
            ++curves;
            const auto ribbons = [](const scene::EngravingSceneBuilder& builder, std::size_t id) {
                std::vector<scene::CubicRibbon> out;
                for (const auto& p : builder.paint(id)) {
                    if (const auto* r = std::get_if<scene::CubicRibbon>(&p.geometry)) {
                        out.push_back(*r);
                    }
                }
                return out;
            };
            EXPECT_FALSE(ribbons(replayed.builder, i).empty());
            EXPECT_EQ(ribbons(replayed.builder, i), ribbons(solved.builder, i));
        }
    }
    EXPECT_EQ(curves, 3u);
    EXPECT_EQ(replayed.builder.relationships(), solved.builder.relationships());
    EXPECT_EQ(replayed.builder.diagnostics(), solved.builder.diagnostics());
}

TEST(CurveScene, ScoreWithoutCurvesLeavesTheSceneUnchanged) {
    CurveSceneFixture fixture(score_of({note("E4", "quarter", 4) + note("A5", "quarter", 4)}));
    const std::size_t before = fixture.builder.objects().size();
    fixture.place_curves(1 << 20);
    EXPECT_EQ(fixture.builder.objects().size(), before);
}

}  // namespace
}  // namespace stavel_layout::curves
