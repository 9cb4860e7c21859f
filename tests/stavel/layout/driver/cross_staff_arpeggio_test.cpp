// Ink across the two staves of a part after staff spacing has moved the lower staff down: an arpeggio, and a beam
// whose stems stand on both staves.
#include <gtest/gtest.h>

#include <algorithm>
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

// A beam between the staves follows the upper staff when the lower one moves down for the ink below the upper
// staff in the next bar; the stems of both staves are drawn again to meet it.
TEST(CrossStaffBeam, StemsOfBothStavesMeetTheBeamAfterTheLowerStaffMoves) {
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
    const auto score = testing::score_of({bar, deep}, 2);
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

}  // namespace
}  // namespace stavel_layout::pipeline
