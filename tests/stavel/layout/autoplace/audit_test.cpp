// The final audit of a scene: what it counts as a collision left standing, and what it takes as one note's ink.
#include "stavel/layout/autoplace/audit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "scene_fixture.h"
#include "stavel/layout/autoplace/clearance_table.h"
#include "stavel/layout/collision/clearance_rules.h"

namespace stavel_layout::autoplace {
namespace {

using collision::ObjectClass;
using testing::BoxScene;

bool unresolved_between(const std::vector<collision::CollisionRecord>& records, collision::ObjectId a,
                        collision::ObjectId b) {
    return std::ranges::any_of(records, [&](const collision::CollisionRecord& record) {
        return std::holds_alternative<collision::Unresolved>(record.cause) &&
               std::minmax(record.first.id, record.second.id) == std::minmax(a, b);
    });
}

TEST(PlacementAudit, AFlagOnItsOwnNoteIsOneInkButADynamicOnTheStaffLinesIsCounted) {
    const style::LayoutStyle style;
    const auto rules = clearance::with_explicit_staff_notation_rules(premium_clearance_rules(style), style);
    collision::ObjectOwner column;
    column.measure = 0;
    column.segment = 0;
    collision::ObjectOwner measure;
    measure.measure = 0;
    BoxScene scene;
    scene.add(ObjectClass::Staff, {-1, 0, 20, 4}, {}, column);
    // A short stem down: its flag reaches back to the head it belongs to, and to a head of another chord.
    const auto head = scene.add(ObjectClass::Notehead, {0, 3.5, 1.2, 4.5}, {}, column);
    const auto stem = scene.add(ObjectClass::Stem, {0, 4, 0.1, 7.5}, {}, column);
    const auto flag = scene.add(ObjectClass::Other, {0.05, 4.3, 1.0, 7.4}, {}, column);
    const auto other_head = scene.add(ObjectClass::Notehead, {0.6, 6.9, 1.8, 7.9}, {}, column);
    const auto own = scene.builder.push_relationship(scene::RelationshipKind::StemNotehead, stem, head);
    const auto carried = scene.builder.push_relationship(scene::RelationshipKind::FlagStem, flag, stem);
    ASSERT_TRUE(own && carried);
    ASSERT_TRUE(scene.builder.push_contact_allowance(*own, scene::ContactReason::StemOwnNotehead));
    ASSERT_TRUE(scene.builder.push_contact_allowance(*carried, scene::ContactReason::FlagStem));
    // A dynamic that no placement moved, across the bottom line.
    stavel_model::identity::SourceId piano;
    piano.component = stavel_model::identity::ComponentKind::Dynamic;
    const auto dynamic = scene.add(ObjectClass::Dynamic, {5, 3.8, 7, 5}, {}, measure, piano);

    std::vector<collision::CollisionRecord> records;
    audit_scene_without_skyline_rebuild(scene.builder, rules, records);
    EXPECT_FALSE(unresolved_between(records, flag, head));
    EXPECT_TRUE(unresolved_between(records, flag, other_head));
    EXPECT_TRUE(unresolved_between(records, 0, dynamic));
}

// A tie or slur into the next bar crosses the barline wherever it is drawn, as a hairpin does; one that only reaches
// the barline still touches it.
TEST(PlacementAudit, ACurveRunningOnAcrossABarlineIsNoCollision) {
    BoxScene scene;
    const auto barline = scene.add(ObjectClass::Barline, {10, 0, 10.2, 4});
    const auto across = scene.add(ObjectClass::Tie, {8, 1.0, 12, 1.6});
    const auto onto = scene.add(ObjectClass::Slur, {6, 2.5, 10.1, 3.0});
    std::vector<collision::CollisionRecord> records;
    audit_scene_without_skyline_rebuild(scene.builder, premium_clearance_rules(style::LayoutStyle{}), records);
    EXPECT_FALSE(unresolved_between(records, across, barline));
    EXPECT_TRUE(unresolved_between(records, onto, barline));
}

// A line of dashes or a trill's wavy line crosses the barlines it runs over; a clef or another glyph of the same
// class that stands over a barline still touches it.
TEST(PlacementAudit, ALineRunsAcrossABarlineButAGlyphOverItTouchesIt) {
    BoxScene scene;
    const auto barline = scene.add(ObjectClass::Barline, {10, 0, 10.2, 4});
    const auto line = scene.add_line(ObjectClass::Other, {6, 3.0, 14, 3.1});
    const auto glyph = scene.add(ObjectClass::Other, {9.4, 0.5, 10.8, 2.5});
    std::vector<collision::CollisionRecord> records;
    audit_scene_without_skyline_rebuild(scene.builder, premium_clearance_rules(style::LayoutStyle{}), records);
    EXPECT_FALSE(unresolved_between(records, line, barline));
    EXPECT_TRUE(unresolved_between(records, glyph, barline));
}

// A head or accidental that stands right after a key or time signature, a fifth of a space from its last sharp,
// reads as part of it: the audit counts it, though the general rule between the two asks less. A note a space away,
// a head below the signature's ink and a note before it are no such contact.
TEST(PlacementAudit, ANoteCrowdingTheKeySignatureBeforeItIsCounted) {
    BoxScene scene;
    stavel_model::identity::SourceId key;
    key.component = stavel_model::identity::ComponentKind::KeySignature;
    const auto signature = scene.add(ObjectClass::Other, {10, 0.0, 13, 3.0}, {}, {}, key);
    const auto crowding = scene.add(ObjectClass::Accidental, {13.2, 2.0, 13.8, 4.0});
    const auto clear = scene.add(ObjectClass::Notehead, {14.0, 1.5, 15.2, 2.5});
    const auto below = scene.add(ObjectClass::Notehead, {13.2, 5.5, 14.4, 6.5});
    const auto before = scene.add(ObjectClass::Notehead, {8.6, 1.5, 9.8, 2.5});
    std::vector<collision::CollisionRecord> records;
    audit_scene_without_skyline_rebuild(scene.builder, premium_clearance_rules(style::LayoutStyle{}), records);
    EXPECT_TRUE(unresolved_between(records, signature, crowding));
    EXPECT_FALSE(unresolved_between(records, signature, clear));
    EXPECT_FALSE(unresolved_between(records, signature, below));
    EXPECT_FALSE(unresolved_between(records, signature, before));
}

}  // namespace
}  // namespace stavel_layout::autoplace
