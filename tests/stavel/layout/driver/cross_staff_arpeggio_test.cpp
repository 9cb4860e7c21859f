// Ink across the two staves of a part after staff spacing has moved the lower staff down: an arpeggio, and a beam
// whose stems stand on both staves.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "stavel/layout/annotations/text_object.h"
#include "stavel/layout/notation/arpeggios.h"
#include "stavel/layout/pages/cross_staff.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/layout/scene/scene_shapes.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::pipeline {
namespace {

using collision::ObjectClass;
using testing::leland;

struct ArpeggioScene {
    scene::EngravingSceneBuilder builder = scene::EngravingSceneBuilder::with_measure_systems({0});
    collision::ObjectId upper = 0;
    collision::ObjectId lower = 0;
    collision::ObjectId arpeggio = 0;
};

ArpeggioScene two_staff_arpeggio() {
    ArpeggioScene s;
    std::uint32_t ordinal = 0;
    const auto box = [&](ObjectClass kind, shape::Bounds b, std::uint8_t staff) {
        const auto shape = *annotations::bounds_shape(b);
        collision::ObjectOwner owner;
        owner.measure = 0;
        owner.staff = staff;
        return *s.builder.insert_object(
            scene::ObjectKey::synthetic({0, 0, 0, ordinal++, scene::SyntheticKind::BaseSymbol}), kind, owner,
            {shape, shape}, nullptr, {});
    };
    s.upper = box(ObjectClass::Notehead, {10, 2, 11, 3}, 0);
    s.lower = box(ObjectClass::Notehead, {10, 9, 11, 10}, 1);
    notation::arpeggio::ResolvedArpeggio sign;
    sign.wiggle = std::make_shared<const std::string>("wiggleArpeggiatoUp");
    const double top = 2.0;
    const double bottom = 10.0;
    prepare::ShapeCache cache;
    std::vector<shape::EngravingShape> shapes;
    std::vector<std::pair<scene::PaintLayer, scene::PaintGeometry>> paint;
    for (auto& glyph : notation::arpeggio::paint(sign, leland(), 9.5, top, bottom)) {
        shapes.push_back(*scene::paint_geometry_shape(glyph, leland(), cache));
        paint.emplace_back(scene::PaintLayer::Attached, std::move(glyph));
    }
    const auto shape = *shape::EngravingShape::union_of(shapes);
    collision::ObjectOwner owner;
    owner.measure = 0;
    s.arpeggio =
        *s.builder.insert_object(scene::ObjectKey::synthetic({0, 0, 0, ordinal++, scene::SyntheticKind::BaseSymbol}),
                                 ObjectClass::Arpeggio, owner, {shape, shape},
                                 shape::share<scene::Attachment>({{{9.5, top}, scene::AnchorRole::Start, {}},
                                                                  {{9.5, bottom}, scene::AnchorRole::End, {}}}),
                                 {});
    (void)s.builder.replace_owned_paint(s.arpeggio, paint);
    (void)s.builder.push_relationship(scene::RelationshipKind::ArpeggioNotehead, s.arpeggio, s.upper);
    (void)s.builder.push_relationship(scene::RelationshipKind::ArpeggioNotehead, s.arpeggio, s.lower);
    return s;
}

TEST(CrossStaffArpeggio, AGlyphArpeggioIsDrawnAgainOverItsNewSpanNotStretched) {
    ArpeggioScene s = two_staff_arpeggio();
    CrossStaffMoves moves;
    const auto captured = capture_cross_staff_arpeggios(s.builder, moves);
    ASSERT_EQ(captured.size(), 1u);
    ASSERT_TRUE(s.builder.translate_object(s.lower, 0.0, 3.0));
    rebuild_cross_staff_arpeggios(s.builder, captured, leland());

    std::vector<scene::TransformedGlyph> glyphs;
    for (const auto& paint : s.builder.paint(s.arpeggio)) {
        if (const auto* glyph = std::get_if<scene::TransformedGlyph>(&paint.geometry)) {
            glyphs.push_back(*glyph);
            EXPECT_EQ(paint.layer, scene::PaintLayer::Attached);
        }
    }
    ASSERT_GT(glyphs.size(), 2u);
    std::ranges::sort(glyphs, {}, [](const scene::TransformedGlyph& g) { return g.transform.ty; });
    // Each wiggle follows the one before by its own drawn length, so the line stays continuous; a stretched one
    // would leave gaps between glyphs of the old size.
    const auto& name = *glyphs.front().name;
    const auto repeat = leland().glyph_anchor(name, "repeatOffset");
    const double length = repeat ? repeat->x : leland().resolve_required_geometry(name).metrics.advance_width;
    for (std::size_t i = 1; i < glyphs.size(); ++i) {
        EXPECT_NEAR(glyphs[i].transform.ty - glyphs[i - 1].transform.ty, std::abs(glyphs[i].transform.yx) * length,
                    1e-6);
    }
    // It now reaches the moved note, and its bottom anchor went with it.
    const auto& arpeggio = s.builder.objects()[s.arpeggio];
    EXPECT_NEAR(arpeggio.shapes.shape.bounds().max_y, 13.0, 0.5);
    const auto bottom = std::ranges::find(*arpeggio.attachments, scene::AnchorRole::End, &scene::Attachment::role);
    EXPECT_DOUBLE_EQ(bottom->point.y, 13.0);
}

// A kneed beam between C5s hanging from the upper staff and C3s rising from the lower one, whose staff moves down
// for the ink below the upper staff in the next bar.
stavel_model::score::Score kneed_beam_over_moving_staff() {
    using testing::note;
    const char* marks[] = {"begin", "continue", "continue", "end"};
    std::string bar;
    for (int i = 0; i < 4; ++i) {
        const bool upper = i % 2 == 0;
        bar += note(upper ? "C5" : "C3", "eighth", 2,
                    std::string(upper ? "<stem>down</stem><staff>1</staff>" : "<stem>up</stem><staff>2</staff>") +
                        "<beam number=\"1\">" + marks[i] + "</beam>");
    }
    bar += "<note><rest/><duration>8</duration><type>half</type><staff>1</staff></note>";
    // Far below the upper staff: the lower staff must make room for it.
    const std::string deep = note("C3", "whole", 16, "<staff>1</staff>") + testing::backup(16) +
                             "<note><rest/><duration>16</duration><type>whole</type><staff>2</staff></note>";
    return testing::score_of({bar, deep}, 2);
}

// The stems of both staves are drawn again to meet the beam once the lower staff has moved.
TEST(CrossStaffBeam, StemsOfBothStavesMeetTheBeamAfterTheLowerStaffMoves) {
    const auto score = kneed_beam_over_moving_staff();
    const style::LayoutStyle style;
    const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score, style, leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    ASSERT_TRUE(layout) << layout.error().message();
    ASSERT_EQ(layout->staff_gaps.size(), 1u);
    ASSERT_TRUE(layout->staff_gaps[0].skyline_gap);
    EXPECT_GT(*layout->staff_gaps[0].skyline_gap, layout->staff_gaps[0].style_gap + 1.0);

    const auto& objects = *layout->scene.objects;
    std::size_t checked = 0;
    for (const auto& r : *layout->scene.relationships) {
        if (r.kind != scene::RelationshipKind::BeamStem) {
            continue;
        }
        const bool first_is_beam = objects[r.first].object_class == ObjectClass::Beam;
        const auto& beam = objects[first_is_beam ? r.first : r.second];
        const auto& stem = objects[first_is_beam ? r.second : r.first];
        if (stem.object_class != ObjectClass::Stem) {
            continue;
        }
        const auto end = std::ranges::find(*stem.attachments, scene::AnchorRole::StemEnd, &scene::Attachment::role);
        ASSERT_NE(end, stem.attachments->end());
        const shape::Bounds& b = beam.shapes.shape.bounds();
        EXPECT_GE(end->point.y, b.min_y - 1e-6) << "stem on staff " << int(stem.owner.staff);
        EXPECT_LE(end->point.y, b.max_y + 1e-6) << "stem on staff " << int(stem.owner.staff);
        // The stem's ink reaches the beam too.
        EXPECT_LE(stem.shapes.shape.bounds().min_y, b.max_y + 1e-6);
        EXPECT_GE(stem.shapes.shape.bounds().max_y, b.min_y - 1e-6);
        ++checked;
    }
    EXPECT_EQ(checked, 4u);
}

// A kneed beam shares the room the staves gain: it moves so that the shortest stem hanging from the upper staff and
// the shortest rising from the lower one come out equally long, as far as its staves' own shifts allow, where it
// used to stay with the upper staff and give all the room to the lower stems. A beam whose stems all point one way
// still follows its upper staff.
TEST(CrossStaffBeam, AKneedBeamSharesTheRoomTheStavesGain) {
    struct Case {
        const char* name;
        double upper_length;  // the upper staff's stem, hanging down to the beam
        double lower_length;  // the lower staff's stem, rising to the beam (negative: hanging too)
        double expected_shift;
    };
    const Case cases[] = {
        {"short upper stems", 2.0, 3.0, 1.5},        // (3 + 2 - 2) / 2
        {"upper stems far shorter", 1.0, 6.0, 2.0},  // (6 + 2 - 1) / 2 = 3.5, kept within the staves' shifts
        {"lower stems far shorter", 6.0, 1.0, 0.0},  // (1 + 2 - 6) / 2 < 0
        {"all stems down", 2.0, -3.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto builder = scene::EngravingSceneBuilder::with_measure_systems({0});
        const auto shape = *annotations::bounds_shape({0.0, 0.0, 1.0, 1.0});
        const auto object = [&](std::uint32_t event, stavel_model::identity::SourceComponent component,
                                ObjectClass kind, std::uint8_t staff) {
            collision::ObjectOwner owner;
            owner.measure = 0;
            owner.staff = staff;
            return *builder.insert_object(scene::ObjectKey::source({.event = event, .component = component}), kind,
                                          owner, {shape, shape}, nullptr, {});
        };
        using stavel_model::identity::ComponentKind;
        const auto beam = object(0, stavel_model::identity::SourceComponent::beam(1), ObjectClass::Beam, 0);
        const auto upper = object(0, ComponentKind::Stem, ObjectClass::Stem, 0);
        const auto lower = object(1, ComponentKind::Stem, ObjectClass::Stem, 1);
        // The beam at y 8, between a staff at 0..4 and one at 12..16.
        builder.push_paint(upper, scene::PaintLayer::Rule,
                           scene::LineSegment{{1.0, 8.0 - c.upper_length}, {1.0, 8.0}, 0.1});
        builder.push_paint(lower, scene::PaintLayer::Rule,
                           scene::LineSegment{{2.0, 8.0 + c.lower_length}, {2.0, 8.0}, 0.1});
        for (const auto stem : {upper, lower}) {
            (void)builder.push_relationship(scene::RelationshipKind::BeamStem, beam, stem);
        }
        const pages::StaffOffsets offsets{{{0, 0, 0}, 0.0}, {{0, 0, 1}, 2.0}};
        CrossStaffMoves moves;
        align_cross_staff_beam_groups(builder, offsets, moves);
        const auto moved = moves.moved_beams.find(beam);
        EXPECT_NEAR(moved == moves.moved_beams.end() ? 0.0 : moved->second, c.expected_shift, 1e-9);
    }
}

}  // namespace
}  // namespace stavel_layout::pipeline
