/*
 * Paints single pieces of a strip into a headless frame and inspects the resulting shapes instead
 * of pixels. painted() runs the drawing call and hands back the clipped shapes, and each test
 * picks out its own by type or by exact rectangle. Clips matter as much as shapes here: the group
 * box is the same rectangle stroked several times, and what shows of it is decided by the clip
 * alone.
 */
#include "quova/app/views/mixer/strip_painting.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/mixer/inactive_controls.h"
#include "quova/ui/widgets/fader.h"

namespace quova_app_views_mixer {
namespace {

// Paints once in a plain panel and answers every shape the frame produced, with its clip.
std::vector<gui::ClippedShape> painted(const std::function<void(gui::Painter&)>& paint) {
    gui::Harness h{quova_app_support::theme::font_definitions(), {800, 600}};
    // The nested callbacks hold paint by reference, which works because the harness is local and
    // is gone before the caller's function object.
    h.set_body([&](gui::Context& ctx) { gui::CentralPanel().show(ctx, [&](gui::Ui& ui) { paint(ui.painter()); }); });
    return h.run().shapes;
}

// The clips under which the etched box (inset 7 at the sides, 14 at the top) was stroked.
std::vector<gui::Rect> etched_box_clips(const std::vector<gui::ClippedShape>& shapes, const gui::Rect& box) {
    // Clips are collected in paint order, and the tests rely on it: index 0 is the left piece, 1
    // the right and 2 the middle. Stroking the pieces in another order breaks the checks even if
    // the picture is the same.
    std::vector<gui::Rect> clips;
    for (const auto& s : shapes)
        if (const auto* r = std::get_if<gui::shape::Rect>(&s.shape.v); r && r->rect == box)
            clips.push_back(s.clip_rect);
    return clips;
}

TEST(StripPainting, GroupBoxTopEdgeBreaksUnderItsTitle) {
    const gui::Rect group = gui::Rect::ltrb(100, 40, 400, 500);
    const gui::Rect box = gui::Rect::ltrb(107, 54, 393, 496);
    const auto clips = etched_box_clips(painted([&](gui::Painter& p) { draw_console_group(p, group, "MASTER"); }), box);
    // The box spans 107 to 393, so its centre is 250, where the title sits. The middle clip starts
    // at 60, 6 below the box's top edge at 54, and meets the side clips exactly, so the sole gap
    // in the outline is the one behind the title.
    ASSERT_EQ(clips.size(), 3u);
    // The left and right pieces stop short of the centre; the middle column shows only below the header.
    EXPECT_LT(clips[0].right(), 250);
    EXPECT_GT(clips[0].right(), 150);
    EXPECT_GT(clips[1].left(), 250);
    EXPECT_FLOAT_EQ(clips[2].top(), 60);
    EXPECT_FLOAT_EQ(clips[2].left(), clips[0].right());
    EXPECT_FLOAT_EQ(clips[2].right(), clips[1].left());
}

TEST(StripPainting, TitleWiderThanTheBoxLeavesOnlyItsSides) {
    const gui::Rect group = gui::Rect::ltrb(100, 40, 140, 500);
    const gui::Rect box = gui::Rect::ltrb(107, 54, 133, 496);
    const auto clips =
        etched_box_clips(painted([&](gui::Painter& p) { draw_console_group(p, group, "CHANNELS"); }), box);
    // All three strokes are still made, but the side clips now end outside the box (left of 107
    // and right of 133). The top edge therefore disappears, and the middle clip shows the rest
    // from 60 down.
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_LT(clips[0].right(), box.left());
    EXPECT_GT(clips[1].left(), box.right());
    EXPECT_FLOAT_EQ(clips[2].top(), 60);
}

TEST(StripPainting, ScaleMarksSpanTheTravelAndCollapseOnAFlatScale) {
    for (float height : {180.0f, 0.0f}) {
        SCOPED_TRACE(height);
        const gui::Rect scale = gui::Rect::ltrb(50, 100, 62, 100 + height);
        std::vector<float> ticks;
        for (const auto& s : painted([&](gui::Painter& p) { draw_scale_ticks(p, scale); }))
            if (const auto* l = std::get_if<gui::shape::LineSegment>(&s.shape.v)) {
                EXPECT_FLOAT_EQ(l->a.x, 58);
                EXPECT_FLOAT_EQ(l->b.x, 62);
                ticks.push_back(l->a.y);
            }
        ASSERT_EQ(ticks.size(), 7u);
        // Seven marks make six equal steps: a height of 180 puts them 30 apart, from 100 to 280.
        // At height 0 all seven land on 100, with no division by the height to go wrong.
        for (std::size_t i = 0; i < ticks.size(); ++i)
            EXPECT_FLOAT_EQ(ticks[i], 100 + float(i) * height / 6);
    }
}

TEST(StripPainting, EmptyPlateCaptionPaintsOnlyThePlate) {
    const gui::Rect plate = gui::Rect::ltrb(10, 300, 98, 318);
    std::size_t texts = 0, plates = 0;
    for (const auto& s : painted([&](gui::Painter& p) { draw_plate(p, plate, 0x4DA3FF, ""); })) {
        texts += std::holds_alternative<gui::shape::Text>(s.shape.v);
        // Comparing with the exact plate rectangle keeps any other rectangle in the frame out of
        // the count.
        if (const auto* r = std::get_if<gui::shape::Rect>(&s.shape.v); r && r->rect == plate) {
            ++plates;
            EXPECT_EQ(r->corner_radius, (gui::CornerRadius{0, 0, 5, 5}));
        }
    }
    EXPECT_EQ(texts, 0u);
    EXPECT_EQ(plates, 1u);
}

TEST(StripPainting, FlatControlsPointAtTheirValueAndDrawNothingToInteractWith) {
    const gui::Rect knob = gui::Rect::ltrb(100, 100, 140, 140);
    std::vector<gui::shape::LineSegment> pointers;
    for (const auto& s : painted([&](gui::Painter& p) { paint_flat_knob(p, knob, 0.5f); }))
        if (const auto* l = std::get_if<gui::shape::LineSegment>(&s.shape.v))
            pointers.push_back(*l);
    ASSERT_EQ(pointers.size(), 1u);
    // Centred pan points straight up, from 0.4 of the radius to 2 inside the rim.
    EXPECT_NEAR(pointers[0].a.x, 120, 1e-3);
    // The knob is 40 wide, so its radius is 20 around (120, 120). The pointer starts at 120 - 0.4
    // × 20 = 112 and ends at 120 - 18 = 102; y grows downwards.
    EXPECT_NEAR(pointers[0].a.y, 112, 1e-3);
    EXPECT_NEAR(pointers[0].b.y, 102, 1e-3);

    const gui::Rect rail = gui::Rect::ltrb(50, 100, 60, 400);
    // The expected cap comes from the fader widget's own helper, so the flat fader has to follow
    // the widget if the cap's size or travel changes.
    const gui::Rect cap = quova_ui::widgets::fader::fader_cap_rect(rail, 0.25f);
    bool cap_drawn = false;
    for (const auto& s : painted([&](gui::Painter& p) { paint_flat_fader(p, rail, 0.25f); }))
        if (const auto* r = std::get_if<gui::shape::Rect>(&s.shape.v))
            cap_drawn |= r->rect == cap;
    EXPECT_TRUE(cap_drawn);
}

}  // namespace
}  // namespace quova_app_views_mixer
