// An arpeggio across the two staves of a part, after staff spacing has moved the lower staff down.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "stavel/layout/annotations/text_object.h"
#include "stavel/layout/notation/arpeggios.h"
#include "stavel/layout/pages/cross_staff.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/layout/scene/scene_shapes.h"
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

}  // namespace
}  // namespace stavel_layout::pipeline
