// Two-note tremolos: the strokes between the stems of a start and a stop of one voice.
#include <gtest/gtest.h>

#include "scene_fixture.h"

namespace stavel_layout::notation {
namespace {

using collision::ObjectClass;
using scene::RelationshipKind;
using stavel_layout::testing::note;
using stavel_layout::testing::rest;
using stavel_layout::testing::score_of;
using testing::objects_of;
using testing::relation;
using testing::SceneFixture;

// Builds two half notes with tremolo ornaments, lays them out through the scene fixture and looks
// for the strokes among the Beam objects. This helper writes the notations fragment that note()
// takes as its last argument, with the type and stroke count inserted as given, so each test
// chooses both ends freely.
std::string tremolo(std::string_view type, int strokes) {
    return "<notations><ornaments><tremolo type=\"" + std::string(type) + "\">" + std::to_string(strokes) +
           "</tremolo></ornaments></notations>";
}

TEST(TwoNoteTremolos, TheFewerStrokesOfTheTwoEndsJoinBothStems) {
    const SceneFixture fixture(
        score_of({note("C5", "half", 8, tremolo("start", 3)) + note("E5", "half", 8, tremolo("stop", 2))}));
    const auto scene = fixture.build();
    const auto strokes = objects_of(scene.builder, ObjectClass::Beam);
    const auto stems = objects_of(scene.builder, ObjectClass::Stem);
    ASSERT_EQ(strokes.size(), 1u);
    ASSERT_EQ(stems.size(), 2u);
    // The ends ask for 3 and 2 strokes; the smaller count wins, as two paint entries of one object
    // rather than two objects.
    EXPECT_EQ(scene.builder.paint(strokes[0]->id).size(), 2u);
    EXPECT_EQ(strokes[0]->key.source_id()->component.kind(), stavel_model::identity::ComponentKind::Tremolo);
    // Each stem must be related to the strokes, yet with no contact recorded.
    for (const auto* stem : stems) {
        const auto related = relation(scene.builder, RelationshipKind::BeamStem, strokes[0]->id, stem->id);
        EXPECT_TRUE(related.related);
        EXPECT_FALSE(related.contact.has_value());
    }
}

// The order is reversed: the stop has no start before it and the start no stop after it, so
// neither may pair.
TEST(TwoNoteTremolos, AnEndWithoutItsPartnerDrawsNothing) {
    const SceneFixture fixture(
        score_of({note("C5", "half", 8, tremolo("stop", 3)) + note("E5", "half", 8, tremolo("start", 2))}));
    EXPECT_TRUE(objects_of(fixture.build().builder, ObjectClass::Beam).empty());
}

}  // namespace
}  // namespace stavel_layout::notation
