#include "stavel/layout/curves/curve_endpoints.h"

#include <gtest/gtest.h>

#include "curve_fixtures.h"

namespace stavel_layout::curves {
namespace {

using Kind = CurveEndpointTarget::Kind;
using stavel_model::identity::ComponentKind;
using testing::box;

// A stem-up note whose head spans x 0..1.2 and y 2..3, its stem tip at (1.2, -0.5) under a beam at y -0.6.
CurveSceneNode stem_up_note() {
    CurveSceneNode node{.head_shape = box(0.0, 2.0, 1.2, 3.0)};
    node.head = 1;
    node.head_bounds = node.head_shape.bounds();
    node.reference_point = {0.6, 2.5};
    node.stem = 2;
    node.stem_tip = Point{1.2, -0.5};
    node.top_beam = CurveBeamEnd{{1.2, -0.6}, 3};
    node.voice = 1;
    node.source = {.component = ComponentKind::Notehead};
    const auto upper = box(0.0, 1.0, 1.2, 2.0);
    node.chord_heads = shape::share(std::vector<CurveChordHead>{
        {.object = 1, .shape = node.head_shape, .source = {.member = 0}, .staff = 0, .voice = 1},
        {.object = 4, .shape = upper, .source = {.member = 1}, .staff = 0, .voice = 1}});
    return node;
}

TEST(CurveEndpointCandidates, TiesTakeTheHeadSlursAlsoTheStemBeamAndChord) {
    const CurveSceneNode node = stem_up_note();
    const auto tie =
        curve_endpoint_candidates(node, true, true, false, std::nullopt, std::nullopt, 0.1, 0.1, std::nullopt);
    ASSERT_EQ(tie.points.size(), 2u);
    EXPECT_EQ(tie.points[0], (Point{1.2, 2.5}));  // the side point first
    EXPECT_EQ(tie.points[1], (Point{1.2, 2.2}));
    EXPECT_FALSE(tie.anchor.has_value());

    const auto slur =
        curve_endpoint_candidates(node, false, true, true, std::nullopt, std::nullopt, 0.1, 0.1, std::nullopt);
    const std::vector<CurveEndpointTarget> targets{
        {Kind::Notehead, 1}, {Kind::Notehead, 1}, {Kind::Stem, 2}, {Kind::Beam, 3}, {Kind::ChordHead, 4}};
    EXPECT_EQ(slur.targets, targets);
    // The end stands over the middle of its head, the stem being on the head's far side; the start, whose way
    // out passes the stem, takes the edge point beside it.
    EXPECT_EQ(slur.points[0], (Point{0.6, 2.5 - 0.9}));
    EXPECT_EQ(slur.points[4], (Point{0.0, 1.2}));  // the outer head of the chord
    const auto start =
        curve_endpoint_candidates(node, true, true, true, std::nullopt, std::nullopt, 0.1, 0.1, std::nullopt);
    EXPECT_EQ(start.points[0], (Point{1.2, 2.2}));

    // A port beside the head comes first and is the end's anchor.
    const auto ported =
        curve_endpoint_candidates(node, true, true, true, Point{0.6, 1.6}, std::nullopt, 0.1, 0.1, std::nullopt);
    EXPECT_EQ(ported.anchor, std::optional<std::size_t>(0));
    EXPECT_EQ(ported.targets.front(), (CurveEndpointTarget{Kind::NoteSidePort, 1}));
}

TEST(CurveEndpointCandidates, SlurStartsBesideATieOnItsSideOnly) {
    CurveSceneNode node = stem_up_note();
    node.chord_heads = shape::share<CurveChordHead>({});
    SharedNoteCurves shared;
    // A tie above, starting at the head's top right.
    shared.starts[1] = {.curve = 9, .point = {1.25, 1.9}, .above = true};
    const double lift = shared_tie_lift(0.1, 0.1);
    const auto tie = slur_shared_tie(node, true, true, shared, 0.1, 0.1);
    ASSERT_TRUE(tie.has_value());
    const auto candidates =
        curve_endpoint_candidates(node, true, true, true, std::nullopt, tie, 0.1, 0.1, std::nullopt);
    EXPECT_EQ(candidates.targets.front().kind, Kind::SharedTie);
    EXPECT_DOUBLE_EQ(candidates.points.front().x, 1.0);
    EXPECT_DOUBLE_EQ(candidates.points.front().y, 1.9 - lift);
    // A tie below does not concern a slur above.
    EXPECT_FALSE(slur_shared_tie(node, true, false, shared, 0.1, 0.1).has_value());
}

TEST(CurveEndpointContacts, ExactStemTouchIsAllowedOnce) {
    auto builder = scene::EngravingSceneBuilder::with_measure_systems({0});
    const auto add = [&](collision::ObjectClass cls, std::uint32_t event) {
        const auto shape = box(0, 0, 1, 1);
        return *builder.insert_object(scene::ObjectKey::source({.event = event}), cls, {.measure = 0}, {shape, shape},
                                      shape::share<scene::Attachment>({}), {});
    };
    const ObjectId curve = add(collision::ObjectClass::Slur, 0);
    const ObjectId head = add(collision::ObjectClass::Notehead, 1);
    const ObjectId stem = add(collision::ObjectClass::Stem, 2);
    const auto relationship = builder.push_relationship(scene::RelationshipKind::CurveNotehead, curve, head);
    ASSERT_TRUE(relationship.has_value());
    for (int i = 0; i < 2; ++i) {
        register_exact_curve_endpoint_contact(builder, curve, head, *relationship, {Kind::Stem, stem}, true);
    }
    EXPECT_EQ(builder.relationships().size(), 2u);
    EXPECT_EQ(builder.contact_allowances().size(), 1u);
    // A near miss registers nothing.
    register_exact_curve_endpoint_contact(builder, curve, head, *relationship, {Kind::Notehead, head}, false);
    EXPECT_EQ(builder.contact_allowances().size(), 1u);
}

CurveTieContexts contexts_of(std::vector<CurveTieDirectionContext> list) {
    CurveTieContexts out;
    out.contexts = std::move(list);
    for (std::size_t k = 0; k < out.contexts.size(); ++k) {
        const auto& c = out.contexts[k];
        out.by_source.try_emplace(c.source, k);
        out.by_column[{c.part_index, c.measure_index, c.onset, c.staff}].push_back(k);
        out.by_event[{c.source.part, c.source.measure, c.source.event}].push_back(k);
    }
    return out;
}

TEST(DefaultTieSides, VoicesAndChords) {
    const auto note = [](std::uint32_t event, std::uint64_t member, std::int32_t position, std::uint8_t voice,
                         bool stem_down) {
        return CurveTieDirectionContext{.source = {.event = event, .member = member},
                                        .staff_position = position,
                                        .voice = voice,
                                        .stem_down = stem_down};
    };
    const auto side = [](const CurveTieContexts& contexts, const CurveTieDirectionContext& c) {
        CurveSceneNode node{.head_shape = box(0, 0, 1, 1)};
        node.source = c.source;
        node.staff_position = c.staff_position;
        node.stem_down = c.stem_down;
        return default_tie_direction_sparse(node, contexts, {});
    };
    // A single note: its tie lies away from its stem.
    EXPECT_FALSE(side(contexts_of({note(0, 0, 4, 1, false)}), note(0, 0, 4, 1, false)));
    EXPECT_TRUE(side(contexts_of({note(0, 0, 4, 1, true)}), note(0, 0, 4, 1, true)));
    // A three-note chord: outer ties away from it, the middle one to the side away from its stem.
    const std::vector<CurveTieDirectionContext> triad{note(0, 0, 0, 1, true), note(0, 1, 2, 1, true),
                                                      note(0, 2, 4, 1, true)};
    const auto chord = contexts_of(triad);
    EXPECT_FALSE(side(chord, triad[0]));
    EXPECT_TRUE(side(chord, triad[1]));
    EXPECT_TRUE(side(chord, triad[2]));
    // Two voices with opposite stems: each voice's tie on its stem's side, whatever the pitches.
    const std::vector<CurveTieDirectionContext> voices{note(0, 0, 2, 1, false), note(1, 0, 6, 2, true)};
    const auto split = contexts_of(voices);
    EXPECT_TRUE(side(split, voices[0]));
    EXPECT_FALSE(side(split, voices[1]));
    // The same stem direction and overlapping ranges: the smaller voice number above.
    const std::vector<CurveTieDirectionContext> crossing{note(0, 0, 2, 1, false), note(0, 1, 6, 1, false),
                                                         note(1, 0, 4, 2, false)};
    const auto same = contexts_of(crossing);
    EXPECT_TRUE(side(same, crossing[0]));
    EXPECT_FALSE(side(same, crossing[2]));
}

}  // namespace
}  // namespace stavel_layout::curves
