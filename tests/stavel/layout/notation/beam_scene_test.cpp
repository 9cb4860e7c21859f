// Beams in the primary scene: a beamed group's beams join its stems, the stems end on the beam, the beams of one
// group that touch may touch, and a beam across its staff may lie on the lines.
#include <gtest/gtest.h>

#include <cmath>

#include "scene_fixture.h"

namespace stavel_layout::notation {
namespace {

using collision::ObjectClass;
using scene::ContactReason;
using scene::RelationshipKind;
using stavel_layout::testing::note;
using stavel_layout::testing::rest;
using stavel_layout::testing::score_of;
using testing::objects_of;
using testing::relation;
using testing::SceneFixture;

std::string beamed(std::string_view pitch, std::string_view type, int duration, std::string_view marks) {
    return note(pitch, type, duration, marks);
}

TEST(BeamScene, ABeamJoinsItsStemsAndTheStemsEndOnIt) {
    const SceneFixture fixture(
        score_of({beamed("G4", "eighth", 2, "<beam number=\"1\">begin</beam>") +
                  beamed("B4", "eighth", 2, "<beam number=\"1\">end</beam>") + rest() + rest("half", 8)}));
    const auto scene = fixture.build();
    const auto& b = scene.builder;
    const auto beams = objects_of(b, ObjectClass::Beam);
    const auto stems = objects_of(b, ObjectClass::Stem);
    ASSERT_EQ(beams.size(), 1u);
    ASSERT_EQ(stems.size(), 2u);
    const auto& key = *beams[0]->key.source_id();
    EXPECT_EQ(key.component, stavel_model::identity::SourceComponent::beam(1));
    EXPECT_FALSE(beams[0]->owner.segment.has_value());
    for (const auto* stem : stems) {
        EXPECT_EQ(relation(b, RelationshipKind::BeamStem, beams[0]->id, stem->id).contact, ContactReason::BeamStem);
        // The stem's tip lies on the beam's outline.
        const auto tip = stem->attachments->at(1).point;
        const auto& box = beams[0]->shapes.shape.bounds();
        EXPECT_GE(tip.y, box.min_y - 1e-6);
        EXPECT_LE(tip.y, box.max_y + 1e-6);
        const auto& line = std::get<scene::LineSegment>(b.paint(stem->id).front().geometry);
        EXPECT_EQ(line.to, tip);
    }
    // No flags on beamed notes, and no unsolved groups.
    EXPECT_TRUE(testing::event_objects_of(b, ObjectClass::Other).empty());
    for (const auto& diagnostic : b.diagnostics()) {
        EXPECT_FALSE(std::holds_alternative<scene::finding::BeamGroupUnsolved>(diagnostic));
    }
}

TEST(BeamScene, SixteenthsDrawTwoLevelsThatMayTouch) {
    std::string measure;
    const char* marks[] = {"begin", "continue", "continue", "end"};
    for (const char* mark : marks) {
        measure += beamed("A4", "16th", 1,
                          std::string("<beam number=\"1\">") + mark + "</beam><beam number=\"2\">" + mark + "</beam>");
    }
    const SceneFixture fixture(score_of({measure + rest() + rest("half", 8)}));
    const auto scene = fixture.build();
    const auto beams = objects_of(scene.builder, ObjectClass::Beam);
    ASSERT_EQ(beams.size(), 2u);
    const auto pair = relation(scene.builder, RelationshipKind::BeamBeam, beams[0]->id, beams[1]->id);
    if (pair.related) {
        EXPECT_EQ(pair.contact, ContactReason::BeamBeam);
    }
    // A beam inside the staff lies across its lines.
    bool across = false;
    for (const auto& r : scene.builder.relationships()) {
        across = across ||
                 (r.kind == RelationshipKind::BeamAcrossStaff && (r.first == beams[0]->id || r.second == beams[0]->id));
    }
    EXPECT_TRUE(across);
}

}  // namespace
}  // namespace stavel_layout::notation
