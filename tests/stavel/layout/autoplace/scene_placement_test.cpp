// Movable scene objects pushed clear of the ink they collide with, and the final audit of what is left.
#include "stavel/layout/autoplace/scene_placement.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "scene_fixture.h"
#include "stavel/layout/autoplace/audit.h"
#include "stavel/layout/autoplace/clearance_table.h"

namespace stavel_layout::autoplace {
namespace {

using collision::ObjectClass;
using scene::Movement;
using testing::BoxScene;
using testing::movable;

const collision::ClearanceRules& rules() {
    static const collision::ClearanceRules table = premium_clearance_rules(style::LayoutStyle{});
    return table;
}

shape::Bounds box_of(const BoxScene& scene, collision::ObjectId id) {
    return scene.builder.objects()[id].shapes.clearance_shape.bounds();
}

std::size_t diagnostics_of_exhaustion(const BoxScene& scene) {
    return static_cast<std::size_t>(std::ranges::count_if(scene.builder.diagnostics(), [](const auto& d) {
        return std::holds_alternative<scene::finding::PlacementExhausted>(d);
    }));
}

TEST(ScenePlacement, ADotIsPushedRightOffItsNoteheadByTheDotRule) {
    BoxScene scene;
    const auto head = scene.add(ObjectClass::Notehead, {0, -0.5, 1.2, 0.5});
    const auto dot = scene.add(ObjectClass::Dot, {1.0, -0.2, 1.4, 0.2}, movable(Movement::HorizontalOnly));
    const auto records = place_scene_objects(scene.builder, rules(), style::LayoutStyle{});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(*records[0].rule, "dot-notehead-right");
    EXPECT_EQ(records[0].first.id, dot);
    EXPECT_EQ(records[0].second.id, head);
    EXPECT_NEAR(std::get<collision::Moved>(records[0].cause).displacement.dx, 0.5, 1e-9);
    EXPECT_NEAR(box_of(scene, dot).min_x, 1.5, 1e-9);
}

TEST(ScenePlacement, FixedObjectsAllowedContactsAndExcusedPairsStay) {
    BoxScene scene;
    const auto a = scene.add(ObjectClass::Text, {0, 0, 2, 1});
    const auto fixed = scene.add(ObjectClass::Text, {1, 0, 3, 1});
    const auto allowed = scene.add(ObjectClass::Text, {0.5, 0, 2.5, 1}, movable(Movement::VerticalOnly));
    const auto relationship = scene.builder.push_relationship(scene::RelationshipKind::AttachedTo, allowed, a);
    ASSERT_TRUE(scene.builder.push_contact_allowance(*relationship, scene::ContactReason::StaffOverlap));
    const auto second = scene.builder.push_relationship(scene::RelationshipKind::AttachedTo, allowed, fixed);
    ASSERT_TRUE(scene.builder.push_contact_allowance(*second, scene::ContactReason::StaffOverlap));
    const auto hairpin = scene.add(ObjectClass::Hairpin, {0, 0, 3, 1}, movable(Movement::VerticalOnly), {.lane = 1});
    const auto dynamic = scene.add(ObjectClass::Dynamic, {0, 0, 1, 1}, {}, {.lane = 1});
    EXPECT_TRUE(place_scene_objects(scene.builder, rules(), style::LayoutStyle{}).empty());
    EXPECT_EQ(box_of(scene, fixed), (shape::Bounds{1, 0, 3, 1}));
    EXPECT_EQ(box_of(scene, hairpin), (shape::Bounds{0, 0, 3, 1}));
    (void)dynamic;
}

TEST(ScenePlacement, AMoveBeyondTheTravelBudgetIsUnresolved) {
    BoxScene scene;
    const auto stem = scene.add(ObjectClass::Stem, {0, 0, 0.2, 3});
    const auto mark = scene.add(ObjectClass::Articulation, {-0.5, 0, 0.5, 1.0}, {0, 1.0, Movement::VerticalOnly});
    const auto records = place_scene_objects(scene.builder, rules(), style::LayoutStyle{});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<collision::Unresolved>(records[0].cause));
    EXPECT_EQ(records[0].second.id, stem);
    EXPECT_EQ(box_of(scene, mark), (shape::Bounds{-0.5, 0, 0.5, 1.0}));
}

TEST(ScenePlacement, TheMoveLimitEndsPlacementWithAFinding) {
    // Each move clears one obstacle and runs into the next one above it.
    BoxScene scene;
    scene.add(ObjectClass::Notehead, {0, -0.5, 1, 0.6});
    scene.add(ObjectClass::Notehead, {0, -2.0, 1, -0.4});
    scene.add(ObjectClass::Notehead, {0, -3.5, 1, -1.9});
    const auto mark = scene.add(ObjectClass::Articulation, {0, -0.5, 1, 0.5}, movable(Movement::VerticalOnly));
    style::LayoutStyle limited;
    limited.solver_limits.moves_per_object = 2;
    const auto records = place_scene_objects(scene.builder, rules(), limited);
    EXPECT_EQ(records.size(), 2u);
    EXPECT_EQ(diagnostics_of_exhaustion(scene), 1u);
    (void)mark;

    BoxScene none;
    none.add(ObjectClass::Notehead, {0, 0, 1, 1});
    none.add(ObjectClass::Articulation, {0, 0, 1, 1}, movable(Movement::VerticalOnly));
    limited.solver_limits.moves_per_object = 0;
    EXPECT_TRUE(place_scene_objects(none.builder, rules(), limited).empty());
    EXPECT_EQ(diagnostics_of_exhaustion(none), 1u);
}

TEST(ScenePlacement, EqualNeedsAreDecidedByTheSmallerObstacleAndTheUpwardDirection) {
    BoxScene scene;
    const auto first = scene.add(ObjectClass::Notehead, {0, 0, 1, 1});
    scene.add(ObjectClass::Notehead, {0, 0, 1, 1});
    const auto mark = scene.add(ObjectClass::Articulation, {0, 0, 1, 1}, movable(Movement::VerticalOnly));
    const auto records = place_scene_objects(scene.builder, rules(), style::LayoutStyle{});
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].second.id, first);
    // The centres coincide, so the mark goes up.
    EXPECT_LT(box_of(scene, mark).max_y, 0.0);
}

TEST(ScenePlacement, CoupledObjectsMoveTogether) {
    BoxScene scene;
    scene.add(ObjectClass::Notehead, {0, 0, 1, 1});
    const auto dynamic = scene.add(ObjectClass::Dynamic, {0, 0.5, 1, 1.5}, movable(Movement::VerticalOnly));
    const auto words = scene.add(ObjectClass::Text, {1.5, 0.5, 3, 1.5}, movable(Movement::VerticalOnly));
    ASSERT_TRUE(scene.builder.push_relationship(scene::RelationshipKind::DirectionSequence, dynamic, words));
    const auto records = place_scene_objects(scene.builder, rules(), style::LayoutStyle{});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].first.id, dynamic);
    const double dy = std::get<collision::Moved>(records[0].cause).displacement.dy;
    EXPECT_GT(dy, 0.0);
    EXPECT_NEAR(box_of(scene, words).min_y, 0.5 + dy, 1e-9);
}

TEST(ScenePlacement, AHairpinMovesAwayFromItsStaffMiddle) {
    BoxScene scene;
    scene.add(ObjectClass::Staff, {0, 0, 20, 4});
    scene.add(ObjectClass::Notehead, {2, 3.5, 3.2, 4.5});
    // Its centre lies below the middle line, so it goes down whatever the obstacle's position.
    const auto hairpin = scene.add(ObjectClass::Hairpin, {0, 2.5, 6, 3.6}, movable(Movement::VerticalOnly));
    (void)place_scene_objects(scene.builder, rules(), style::LayoutStyle{});
    EXPECT_NEAR(box_of(scene, hairpin).min_y, 4.5 + 0.7, 1e-9);
}

TEST(ScenePlacement, AMetronomeMarkOrChordSymbolBelowWordsStaysOffTheNoteUnderIt) {
    // A metronome mark rises over the words; a chord symbol is placed first and the words make way for it.
    struct Case {
        stavel_model::identity::ComponentKind kind;
        bool mark_over_words;
    };
    for (const Case c : {Case{stavel_model::identity::ComponentKind::Tempo, true},
                         Case{stavel_model::identity::ComponentKind::Harmony, false}}) {
        const int kind = static_cast<int>(c.kind);
        BoxScene scene;
        scene.add(ObjectClass::Staff, {0, 0, 20, 4});
        scene.add(ObjectClass::Notehead, {0, -3, 1.2, -2});
        stavel_model::identity::SourceId words_source;
        words_source.component = stavel_model::identity::ComponentKind::Expression;
        stavel_model::identity::SourceId mark_source;
        mark_source.component = c.kind;
        const auto words =
            scene.add(ObjectClass::Text, {0, -6, 4, -4.2}, movable(Movement::VerticalOnly, 16.0), {}, words_source);
        scene.builder.set_annotation_above(words, true);
        // Lifted off the note it meets the words, which would push it straight back down onto the note.
        const auto mark =
            scene.add(ObjectClass::Text, {0, -3.5, 4, -2.3}, movable(Movement::VerticalOnly, 16.0), {}, mark_source);
        (void)place_scene_objects(scene.builder, rules(), style::LayoutStyle{});
        EXPECT_EQ(diagnostics_of_exhaustion(scene), 0u) << kind;
        EXPECT_LT(box_of(scene, mark).max_y, -3.0) << kind;
        EXPECT_LT(box_of(scene, words).max_y, -3.0) << kind;
        if (c.mark_over_words) {
            EXPECT_LT(box_of(scene, mark).max_y, box_of(scene, words).min_y) << kind;
        } else {
            EXPECT_LT(box_of(scene, words).max_y, box_of(scene, mark).min_y) << kind;
        }
    }
}

TEST(ScenePlacement, AChordSymbolBesideATupletNumberRisesAboveItAndTheNumberStays) {
    // "A7" 0.2 beside the triplet's "3" at the same height would read "A73".
    const double clearance =
        rules().find(ObjectClass::Text, ObjectClass::Tuplet, RelativePlacement::Above).rule.distance;
    struct Case {
        const char* what;
        double gap;
        bool rises;
    };
    const Case cases[] = {
        {"closer than the clearance", 0.2, true},
        {"touching", 0.0, true},
        {"further than the clearance", clearance + 0.1, false},
    };
    for (const Case& c : cases) {
        BoxScene scene;
        scene.add(ObjectClass::Staff, {0, 0, 20, 4});
        const shape::Bounds number{5.0, -2.5, 6.0, -1.5};
        const auto tuplet = scene.add(ObjectClass::Tuplet, number, movable(Movement::VerticalOnly, 12.0));
        stavel_model::identity::SourceId harmony;
        harmony.component = stavel_model::identity::ComponentKind::Harmony;
        const auto chord = scene.add(ObjectClass::Text, {5.0 - c.gap - 1.8, -2.6, 5.0 - c.gap, -1.4},
                                     movable(Movement::VerticalOnly, 16.0), {}, harmony);
        (void)place_scene_objects(scene.builder, rules(), style::LayoutStyle{});
        EXPECT_EQ(box_of(scene, tuplet), number) << c.what;
        if (c.rises) {
            EXPECT_NEAR(box_of(scene, chord).max_y, number.min_y - clearance, 1e-6) << c.what;
        } else {
            EXPECT_EQ(box_of(scene, chord).max_y, -1.4) << c.what;
        }
    }
}

TEST(ScenePlacement, AChordSymbolRisesOverAStemBetweenItsLettersOrAgainstItsSide) {
    // No letter's ink meets the stem, yet "D7" with the stem between "D" and "7", or "C" with it against its side,
    // reads pierced. The audit finds it, and placement lifts the symbol until its box keeps the clearance.
    const double clearance = rules().find(ObjectClass::Text, ObjectClass::Stem, RelativePlacement::Above).rule.distance;
    struct Case {
        const char* what;
        std::vector<shape::Bounds> letters;
        double stem_x;
        bool rises;
    };
    const std::vector<Case> cases{
        {"between its letters", {{0, -3, 1.0, -1.5}, {1.4, -3, 2.2, -1.5}}, 1.15, true},
        {"against its side", {{0, -3, 1.0, -1.5}}, 1.05, true},
        {"beyond the clearance", {{0, -3, 1.0, -1.5}}, 1.1 + clearance, false},
    };
    for (const Case& c : cases) {
        BoxScene scene;
        scene.add(ObjectClass::Staff, {0, 0, 20, 4});
        const shape::Bounds stem_box{c.stem_x, -2.5, c.stem_x + 0.1, 0.5};
        const auto stem = scene.add(ObjectClass::Stem, stem_box);
        stavel_model::identity::SourceId harmony;
        harmony.component = stavel_model::identity::ComponentKind::Harmony;
        const auto chord =
            scene.add_pieces(ObjectClass::Text, c.letters, movable(Movement::VerticalOnly, 16.0), {}, harmony);
        const auto& objects = scene.builder.objects();
        EXPECT_EQ(pair_clearance_violation(objects[chord], objects[stem], rules()).has_value(), c.rises) << c.what;
        EXPECT_EQ(pair_clearance_violation(objects[stem], objects[chord], rules()).has_value(), c.rises) << c.what;
        (void)place_scene_objects(scene.builder, rules(), style::LayoutStyle{});
        EXPECT_NEAR(box_of(scene, chord).max_y, c.rises ? stem_box.min_y - clearance : -1.5, 1e-6) << c.what;
        EXPECT_FALSE(pair_clearance_violation(objects[chord], objects[stem], rules())) << c.what;
    }
}

TEST(ScenePlacement, TheChordSymbolsOverAStaffStandOnOneBaseline) {
    // "G" over a note whose stem ends below the chord line, "Em" over an up-stem that rises to it and "C" over the
    // next staff's up-stem: "Em" is lifted clear of its stem, and "G" with it; "C" stays where it was, and so does a
    // chord symbol with a written position.
    BoxScene scene;
    scene.add(ObjectClass::Staff, {0, 0, 20, 4});
    scene.add(ObjectClass::Staff, {0, 10, 20, 14}, {}, {.staff = 1});
    scene.add(ObjectClass::Stem, {8, -2.0, 8.1, 3});
    const auto chord_symbol = [&](shape::Bounds box, std::uint32_t event, std::uint8_t staff, bool authored) {
        stavel_model::identity::SourceId harmony;
        harmony.component = stavel_model::identity::ComponentKind::Harmony;
        harmony.event = event;
        const auto shape = *annotations::bounds_shape(box);
        auto anchors = shape::share<scene::Attachment>({{{box.min_x, box.max_y - 0.6}, scene::AnchorRole::Reference}});
        auto placement = movable(Movement::VerticalOnly, 16.0);
        placement.authored = authored;
        collision::ObjectOwner owner;
        owner.staff = staff;
        return *scene.builder.insert_object(scene::ObjectKey::source(harmony), ObjectClass::Text, owner, {shape, shape},
                                            std::move(anchors), placement);
    };
    const auto g = chord_symbol({1, -3.5, 2.5, -1.0}, 0, 0, false);
    const auto em = chord_symbol({7.5, -3.5, 9.5, -1.0}, 1, 0, false);
    const auto written = chord_symbol({13, -3.5, 14.5, -1.0}, 2, 0, true);
    const auto c = chord_symbol({1, 6.5, 2.5, 9.0}, 3, 1, false);
    (void)place_scene_objects(scene.builder, rules(), style::LayoutStyle{});
    EXPECT_LT(box_of(scene, em).max_y, -2.0);
    EXPECT_EQ(box_of(scene, g).max_y, box_of(scene, em).max_y);
    EXPECT_EQ(scene.builder.objects()[g].attachments->front().point.y,
              scene.builder.objects()[em].attachments->front().point.y);
    EXPECT_EQ(box_of(scene, written).max_y, -1.0);
    EXPECT_EQ(box_of(scene, c).max_y, 9.0);
}

TEST(ScenePlacement, AChordSymbolBesideTheLowEndOfARisingBeamClearsThatEndOnly) {
    // "D" over the first note of a group whose beam rises away from it: the beam's corner stands beside and just
    // below the letter, out of reach of its ink straight above. The symbol rises until it keeps the clearance from
    // the beam where the beam runs within the clearance of its side, not over the beam's high end.
    const double clearance = rules().find(ObjectClass::Text, ObjectClass::Beam, RelativePlacement::Above).rule.distance;
    const shape::Bounds letter{0.0, -3.0, 1.2, -1.5};
    struct Case {
        const char* what;
        double gap;
        bool rises;
    };
    const Case cases[] = {
        {"corner closer than the clearance", 0.15, true},
        {"corner under the letter", -0.2, true},
        {"corner beyond the clearance", clearance + 0.1, false},
    };
    for (const Case& c : cases) {
        BoxScene scene;
        scene.add(ObjectClass::Staff, {0, 0, 20, 4});
        // Eight steps of half a space, each 0.15 higher than the one before it: the beam's low end is just under
        // the letter's bottom, its high end a space higher.
        std::vector<shape::Bounds> steps;
        for (int i = 0; i < 8; ++i) {
            const double top = -1.4 - 0.15 * i;
            steps.push_back({letter.max_x + c.gap + 0.5 * i, top, letter.max_x + c.gap + 0.5 * (i + 1), top + 0.5});
        }
        const auto beam = scene.add_pieces(ObjectClass::Beam, steps);
        stavel_model::identity::SourceId harmony;
        harmony.component = stavel_model::identity::ComponentKind::Harmony;
        const auto chord = scene.add(ObjectClass::Text, letter, movable(Movement::VerticalOnly, 16.0), {}, harmony);
        const auto& objects = scene.builder.objects();
        EXPECT_EQ(pair_clearance_violation(objects[chord], objects[beam], rules()).has_value(), c.rises) << c.what;
        EXPECT_EQ(pair_clearance_violation(objects[beam], objects[chord], rules()).has_value(), c.rises) << c.what;
        (void)place_scene_objects(scene.builder, rules(), style::LayoutStyle{});
        // Within the clearance of the letter's right edge the beam reaches no higher than its step there.
        const int reached = c.gap < 0.0 ? 1 : 0;
        const double expected = c.rises ? steps[static_cast<std::size_t>(reached)].min_y - clearance : letter.max_y;
        EXPECT_NEAR(box_of(scene, chord).max_y, expected, 1e-6) << c.what;
        EXPECT_FALSE(pair_clearance_violation(objects[chord], objects[beam], rules())) << c.what;
    }
}

TEST(ScenePlacement, WordsBesideAChordSymbolAtItsHeightRiseAboveIt) {
    // Words that end just before the chord symbol "G" at its height read as one text with it ("D/f+G").
    const double clearance = rules().find(ObjectClass::Text, ObjectClass::Text, RelativePlacement::Above).rule.distance;
    for (const double gap : {0.1, clearance + 0.1}) {
        BoxScene scene;
        scene.add(ObjectClass::Staff, {0, 0, 20, 4});
        stavel_model::identity::SourceId harmony;
        harmony.component = stavel_model::identity::ComponentKind::Harmony;
        const shape::Bounds symbol{5.0, -3.0, 6.0, -1.5};
        const auto chord = scene.add(ObjectClass::Text, symbol, movable(Movement::VerticalOnly, 16.0), {}, harmony);
        stavel_model::identity::SourceId expression;
        expression.component = stavel_model::identity::ComponentKind::Expression;
        const auto words = scene.add(ObjectClass::Text, {2.0, -3.3, 5.0 - gap, -1.6},
                                     movable(Movement::VerticalOnly, 16.0), {}, expression);
        scene.builder.set_annotation_above(words, true);
        (void)place_scene_objects(scene.builder, rules(), style::LayoutStyle{});
        EXPECT_EQ(box_of(scene, chord), symbol) << gap;
        EXPECT_NEAR(box_of(scene, words).max_y, gap < clearance ? symbol.min_y - clearance : -1.6, 1e-6) << gap;
    }
}

TEST(ScenePlacement, FramedWordsAboveTheStaffKeepTheTextClearanceFromItsTopLine) {
    // A square frame around words reaches below their baseline into the staff; the words touch no other ink.
    collision::ObjectOwner column;
    column.measure = 0;
    column.segment = 0;
    collision::ObjectOwner measure;
    measure.measure = 0;
    stavel_model::identity::SourceId words_source;
    words_source.component = stavel_model::identity::ComponentKind::Expression;
    BoxScene scene;
    scene.add(ObjectClass::Staff, {0, 0, 20, 4}, {}, column);
    const auto above =
        scene.add(ObjectClass::Text, {2, -4.5, 7, 0.3}, movable(Movement::VerticalOnly, 16.0), measure, words_source);
    scene.builder.set_annotation_above(above, true);
    words_source.event = 1;
    const auto below =
        scene.add(ObjectClass::Text, {10, 3.9, 13, 5.5}, movable(Movement::VerticalOnly, 16.0), measure, words_source);
    scene.builder.set_annotation_above(below, false);
    (void)place_scene_objects(scene.builder, rules(), style::LayoutStyle{});
    const double text_clearance = 0.5 * style::LayoutStyle{}.segment_padding;
    EXPECT_NEAR(box_of(scene, above).max_y, -text_clearance, 1e-9);
    EXPECT_NEAR(box_of(scene, below).min_y, 4.0 + text_clearance, 1e-9) << "words under the staff leave its lines";
}

TEST(ScenePlacement, AFermataAboveAStemUpNoteClearsTheStemUpwards) {
    BoxScene scene;
    scene.add(ObjectClass::Staff, {0, 0, 20, 4});
    scene.add(ObjectClass::Notehead, {2, -2, 3.2, -1});
    scene.add(ObjectClass::Stem, {3.1, -5, 3.2, -1.5});
    // Set just above its head, it overlaps the stem below the stem's middle: pushed away from that middle it would
    // go down onto the note it belongs to.
    const auto fermata = scene.add(ObjectClass::Articulation, {1.6, -3.4, 3.6, -2.2}, movable(Movement::VerticalOnly));
    (void)place_scene_objects(scene.builder, rules(), style::LayoutStyle{});
    EXPECT_LT(box_of(scene, fermata).max_y, -5.0);
}

TEST(ScenePlacement, ADotKeepsBesideItsNoteAndALongTextMakesWayForIt) {
    BoxScene scene;
    const auto head = scene.add(ObjectClass::Notehead, {0, 0, 1.3, 1});
    const auto dot = scene.add(ObjectClass::Dot, {1.6, 0.3, 2.0, 0.7}, {12.0, 0.0, Movement::HorizontalOnly});
    // A tempo word under the note reaching up to the dot: cleared sideways, the dot would jump over its own note to
    // where the word begins.
    const auto words = scene.add(ObjectClass::Text, {-5.0, 0.5, 24.0, 2.0}, movable(Movement::VerticalOnly));
    (void)place_scene_objects(scene.builder, rules(), style::LayoutStyle{});
    EXPECT_EQ(box_of(scene, dot), (shape::Bounds{1.6, 0.3, 2.0, 0.7}));
    EXPECT_GT(box_of(scene, dot).min_x, box_of(scene, head).max_x);
    const shape::Bounds moved = box_of(scene, words);
    EXPECT_TRUE(moved.min_y >= 0.7 + 0.2 - 1e-9 || moved.max_y <= 0.3 - 0.2 + 1e-9);
}

TEST(ScenePlacement, ArpeggiosGoLeft) {
    BoxScene scene;
    scene.add(ObjectClass::Notehead, {0, 0, 1.2, 1});
    const auto arpeggio = scene.add(ObjectClass::Arpeggio, {0.8, -1, 1.3, 3}, movable(Movement::HorizontalOnly));
    (void)place_scene_objects(scene.builder, rules(), style::LayoutStyle{});
    EXPECT_NEAR(box_of(scene, arpeggio).max_x, -0.8 / 3, 1e-9);
}

TEST(PlacementAudit, PermittedContactsAndRemainingCollisionsAreRecorded) {
    BoxScene scene;
    const auto head = scene.add(ObjectClass::Notehead, {0, 0, 1.2, 1});
    const auto stem = scene.add(ObjectClass::Stem, {1.0, -3, 1.2, 0.5});
    const auto relationship = scene.builder.push_relationship(scene::RelationshipKind::StemNotehead, stem, head);
    ASSERT_TRUE(scene.builder.push_contact_allowance(*relationship, scene::ContactReason::StemOwnNotehead));
    const auto rest = scene.add(ObjectClass::Rest, {5, 0, 6, 2});
    const auto other = scene.add(ObjectClass::Other, {5.5, 1, 7, 3});
    const auto dot = scene.add(ObjectClass::Dot, {10, 0, 10.4, 0.4});
    const auto later_head = scene.add(ObjectClass::Notehead, {9.5, 0, 10.2, 1});
    scene.add(ObjectClass::Notehead, {0, 0, 1.2, 1}, {}, {.lane = 1});

    std::vector<collision::CollisionRecord> records;
    // An earlier stage already met the general-rule pair.
    records.push_back({{{}, rest, ObjectClass::Rest},
                       {{}, other, ObjectClass::Other},
                       collision::Moved{},
                       rules().default_rule().id,
                       0.2,
                       0.0,
                       0.2,
                       {},
                       true});
    audit_scene_without_skyline_rebuild(scene.builder, rules(), records);

    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(unresolved_collisions(records), 2u);
    const auto allowed = std::ranges::find_if(
        records, [](const auto& r) { return std::holds_alternative<collision::AllowedContact>(r.cause); });
    ASSERT_NE(allowed, records.end());
    const auto dotted = std::ranges::find_if(records, [&](const auto& r) { return r.first.id == dot; });
    ASSERT_NE(dotted, records.end());
    EXPECT_EQ(dotted->second.id, later_head);
    EXPECT_EQ(*dotted->rule, "dot-notehead-right");
    const auto general = std::ranges::count_if(scene.builder.diagnostics(), [](const auto& d) {
        return std::holds_alternative<scene::finding::GeneralClearanceRule>(d);
    });
    // The rest and the other ink, reported once though two records name them, and the stem on its notehead.
    EXPECT_EQ(general, 2);
    EXPECT_TRUE(std::ranges::is_sorted(records, [](const auto& a, const auto& b) {
        return std::pair(a.first.id, a.second.id) < std::pair(b.first.id, b.second.id);
    }));
}

// A stem at the middle of its staff piece and a ledger line through its notehead share their boxes' centre, but the
// sums that make the two centres may round a unit in the last place apart either way. The contact is measured on the
// same side and named at the same point however they round: the other side's equal move meets the other edge.
TEST(PlacementAudit, ObjectsSharingTheirCentreAreMeasuredOnOneSideHoweverTheCentresRound) {
    struct Pair {
        ObjectClass mover_class;
        shape::Bounds mover;
        ObjectClass obstacle_class;
        bool along_x;  ///< whether the obstacle's centre rounds along x, else along y
        RelativePlacement side;
    };
    // Both boxes centred on (1.5, 1.5); the obstacle spans 1 to 2 along the axis that rounds.
    const std::vector<Pair> pairs = {
        {ObjectClass::Stem, {1.375, -2.0, 1.625, 5.0}, ObjectClass::Staff, true, RelativePlacement::Left},
        {ObjectClass::LedgerLine, {-1.0, 1.375, 4.0, 1.625}, ObjectClass::Notehead, false, RelativePlacement::Above},
    };
    // The obstacle's centre on the mover's, a unit in the last place before it, and one after it.
    const std::vector<std::pair<double, double>> spans = {{1.0, 2.0}, {1.0 - 0x1p-51, 2.0}, {1.0, 2.0 + 0x1p-51}};
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(collision::rule_name(pair.mover_class));
        std::optional<shape::Point> contact;
        for (const auto& [low, high] : spans) {
            const shape::Bounds obstacle =
                pair.along_x ? shape::Bounds{low, 1.0, high, 2.0} : shape::Bounds{1.0, low, 2.0, high};
            BoxScene scene;
            const auto mover = scene.add(pair.mover_class, pair.mover);
            const auto other = scene.add(pair.obstacle_class, obstacle);
            const auto& objects = scene.builder.objects();
            const auto violation = pair_clearance_violation(objects[mover], objects[other], rules());
            ASSERT_TRUE(violation);
            EXPECT_EQ(violation->first->id, mover);
            EXPECT_EQ(violation->found.direction, pair.side);
            const shape::Point at = violation->found.displacement.contact;
            if (!contact) {
                contact = at;
            }
            EXPECT_NEAR(at.x, contact->x, 1e-9);
            EXPECT_NEAR(at.y, contact->y, 1e-9);
        }
    }
}

// A tie is too close to ink only where it would have to rise and to sink to clear it, and the finding is the shorter
// of the two moves, the rise where they are equal; the tie is the object that moves whichever comes first.
TEST(PlacementAudit, ATieNearANoteheadIsMeasuredByItsShorterMoveUpOrDown) {
    struct Case {
        const char* where;
        shape::Bounds tie;
        std::optional<RelativePlacement> side;
        double distance = 0.0;
    };
    // The notehead spans y 0 to 1, y growing downwards; a tie keeps 0.2 staff spaces from it.
    const std::vector<Case> cases = {
        {"just over the head", {0.0, -0.5, 3.0, -0.125}, RelativePlacement::Above, 0.075},
        {"just under the head", {0.0, 1.125, 3.0, 1.5}, RelativePlacement::Below, 0.075},
        {"through its upper half", {0.0, 0.125, 3.0, 0.375}, RelativePlacement::Above, 0.575},
        {"through its middle", {0.0, 0.25, 3.0, 0.75}, RelativePlacement::Above, 0.95},
        {"clear over it", {0.0, -1.0, 3.0, -0.5}, std::nullopt},
        {"clear under it", {0.0, 1.5, 3.0, 2.0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        BoxScene scene;
        const auto head = scene.add(ObjectClass::Notehead, {0.5, 0.0, 1.7, 1.0});
        const auto tie = scene.add(ObjectClass::Tie, c.tie);
        const auto& objects = scene.builder.objects();
        const auto violation = pair_clearance_violation(objects[head], objects[tie], rules());
        ASSERT_EQ(violation.has_value(), c.side.has_value());
        if (!violation) {
            continue;
        }
        EXPECT_EQ(violation->first->id, tie);
        EXPECT_EQ(violation->found.direction, *c.side);
        EXPECT_NEAR(violation->found.displacement.distance, c.distance, 1e-9);
    }
}

TEST(ScenePlacement, InkFarWiderThanAPageIsStillAnObstacleEverywhereAlongIt) {
    // A width read from a file can be absurd; filing it column by column would never end.
    BoxScene scene;
    const auto wide = scene.add(ObjectClass::Text, {0, 0, 1e12, 1});
    const auto far_mark = scene.add(ObjectClass::Text, {5e11, 0.5, 5e11 + 2, 1.5}, movable(Movement::VerticalOnly));
    const auto near_mark = scene.add(ObjectClass::Text, {10, 0.5, 12, 1.5}, movable(Movement::VerticalOnly));
    const auto records = place_scene_objects(scene.builder, rules(), style::LayoutStyle{});
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        EXPECT_EQ(record.second.id, wide);
        EXPECT_TRUE(std::holds_alternative<collision::Moved>(record.cause));
    }
    EXPECT_GE(box_of(scene, far_mark).min_y, 1.0);
    EXPECT_GE(box_of(scene, near_mark).min_y, 1.0);
}

}  // namespace
}  // namespace stavel_layout::autoplace
