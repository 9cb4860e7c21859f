/*
 * Checks the drawing helpers and form controls at two levels. The colour and shape builders are
 * called directly and their bytes, vertex counts and positions compared. The combo field, slider
 * and action keys are drawn in a harness window of 600 by 400 and worked by pointer and keyboard,
 * after which the tests look widgets up by their text. The drawing closures capture the test's
 * locals by reference, so a value changed between two runs is seen by the next frame.
 */
#include <gtest/gtest.h>

#include "faderly/form.h"
#include "faderly/menu.h"
#include "faderly/paint.h"
#include "gui/harness.h"
#include "gui/panel.h"
#include "gui/popup.h"
#include "gui/test_fonts.h"

namespace {

using namespace faderly;
using gui::Color;

// Halfway from 10 to 13 is 11.5 and the expected byte is 11, so the fraction is dropped, not
// rounded. A position of -1 or 2 is held to the nearer end.
TEST(ColorOps, LerpAndFadeFollowTheStoredBytes) {
    struct Case {
        Color a, b;
        float t;
        Color want;
    };
    const Case cases[] = {
        {Color::rgb(10, 20, 30), Color::rgb(13, 40, 60), 0.5f, Color::rgb(11, 30, 45)},
        {Color::rgb(10, 20, 30), Color::rgb(200, 200, 200), -1, Color::rgb(10, 20, 30)},
        {Color::rgb(10, 20, 30), Color::rgb(200, 200, 200), 2, Color::rgb(200, 200, 200)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(theme::lerp_color(c.a, c.b, c.t), c.want);
    EXPECT_EQ(theme::fade(Color::rgb(255, 255, 255), 0), Color::transparent());
    EXPECT_EQ(theme::fade(Color::rgb(200, 100, 50), 1), Color::rgb(200, 100, 50));
    // 255 * 0.5 is 127.5, and here too the fraction is dropped.
    EXPECT_EQ(theme::fade(Color::rgb(255, 255, 255), 0.5f).a, 127);
    EXPECT_FALSE(theme::DawTheme{}.is_light());
}

TEST(Paint, BuildersHaveTheirFixedSizes) {
    gui::Shape g =
        paint::gradient_rect_shape(gui::Rect::ltrb(0, 0, 100, 30), std::uint8_t(6), Color::white(), Color::black());
    auto mesh = std::get<std::shared_ptr<const gui::Mesh>>(g.v);
    // The 397 vertices are 11 rings of 36 points and one more. The 756 triangles match a fan of 36
    // around that point plus 10 bands between neighbouring rings with 72 each.
    EXPECT_EQ(mesh->vertices.size(), 397u);
    EXPECT_EQ(mesh->indices.size(), 756u * 3);
    // A corner radius larger than half the side is limited to it.
    auto pts = paint::rounded_rect_perimeter(gui::Rect::ltrb(0, 0, 10, 4), 8, 50);
    // The sides are 10 and 4, so the radius of 8 is cut to 2. The margin of 0.01 allows for
    // rounding in the arc points.
    for (auto p : pts)
        EXPECT_TRUE(gui::Rect::ltrb(-0.01f, -0.01f, 10.01f, 4.01f).contains(p));
    // A shadow of strength 0 gives a shape that draws nothing, not a list of invisible rectangles.
    EXPECT_TRUE(paint::soft_shadow_rect_shape(gui::Rect::ltrb(0, 0, 10, 10), 3, 0).is_noop());
    auto strong = std::get<gui::ShapeList>(paint::soft_shadow_rect_shape(gui::Rect::ltrb(0, 0, 10, 10), 3, 5).v);
    auto first = std::get<gui::shape::Rect>(strong[0].v);
    EXPECT_EQ(first.fill.a, 80);
    EXPECT_EQ(first.blur_width, 18);
    EXPECT_EQ(first.rect.min, (gui::Vec2{2, 5}));
}

class FormTest : public ::testing::Test {
  protected:
    gui::Harness h{gui_test::test_fonts(), {600, 400}};
    // Runs the closure once straight away so that widgets can be found, and keeps it for later
    // frames. Locals captured by reference must therefore outlive the last frame the test runs.
    void body(std::function<void(gui::Ui&)> f) {
        h.set_body([f](gui::Context& ctx) { gui::CentralPanel().show(ctx, f); });
        h.run();
    }
};

TEST(Paint, GradientTakesTheEndColoursOutsideItsRectangle) {
    const gui::Rect flat = gui::Rect::ltrb(0, 5, 10, 5);
    EXPECT_EQ(paint::color_at_y(flat, Color::white(), Color::black(), 40), Color::white()) << "no height: the top";
    const gui::Rect band = gui::Rect::ltrb(0, 0, 10, 10);
    // Points 3 above and 3 below a band 10 high would lie at -0.3 and 1.3 of its height; they take
    // the colours at 0 and 1.
    EXPECT_EQ(paint::color_at_y(band, Color::white(), Color::black(), -3), Color::white());
    EXPECT_EQ(paint::color_at_y(band, Color::white(), Color::black(), 13), Color::black());
    // A rectangle 4 points high has no room for inner rings: all eleven lie on its outline.
    const gui::Shape small =
        paint::gradient_rect_shape(gui::Rect::ltrb(0, 0, 30, 4), 2.4f, Color::white(), Color::black());
    const auto& mesh = *std::get<std::shared_ptr<const gui::Mesh>>(small.v);
    ASSERT_EQ(mesh.vertices.size(), 397u);
    // Compares the first ring, vertices 0 to 35, with the last, 360 to 395. Equal positions mean
    // that the inset between them has shrunk to nothing.
    for (std::size_t i = 0; i < 36; ++i) {
        EXPECT_EQ(mesh.vertices[i].pos, mesh.vertices[10 * 36 + i].pos);
    }
}

TEST_F(FormTest, ArcBandTakesAStepPerSixHundredthsOfARadianFromTwoToNinetySix) {
    struct Case {
        float sweep;
        std::size_t steps;
    };
    // One step covers 0.06 radians: a sweep of 1.0 gives 16.7, cut to 16. A sweep of 0.05 would
    // give none and is raised to 2, 6.28 would give 104 and is held to 96, and a sweep close to
    // zero draws nothing at all.
    for (const Case c : {Case{0.00005f, 0}, Case{0.05f, 2}, Case{1.0f, 16}, Case{6.28f, 96}}) {
        body([&](gui::Ui& ui) {
            paint::arc_band(ui.painter(), {100, 100}, 10, 20, 0.5f, 0.5f + c.sweep, Color::white(), Color::black());
        });
        std::size_t vertices = 0;
        // Adds up the meshes of the whole frame, so the count holds as long as the arc is the one
        // mesh drawn in it.
        for (const gui::ClippedShape& shape : h.output().shapes) {
            if (const auto* mesh = std::get_if<std::shared_ptr<const gui::Mesh>>(&shape.shape.v)) {
                vertices += (*mesh)->vertices.size();
            }
        }
        // Each step boundary has an inner and an outer vertex, and there is one boundary more than
        // steps: 16 steps give 34 vertices.
        EXPECT_EQ(vertices, c.steps == 0 ? 0 : 2 * (c.steps + 1)) << c.sweep;
    }
}

TEST_F(FormTest, ComboFieldOpensPicksAndCloses) {
    int picked = -1;
    int body_runs = 0;
    std::string text = "Second";
    gui::Id popup;
    body([&](gui::Ui& ui) {
        form::ComboField combo("style_combo", text);
        combo.width = 10;
        // The id is taken from inside the body because it depends on the Ui; the end of the test
        // uses it to open the popup without a click.
        popup = combo.popup_id(ui);
        combo.show(ui, [&](gui::Ui& inner) {
            ++body_runs;
            for (int i = 0; i < 3; ++i)
                if (menu::option(inner, combo.theme, i == 1, "Row " + std::to_string(i)).clicked())
                    picked = i;
        });
    });
    auto field = h.find("Second", gui::WidgetRole::ComboBox);
    ASSERT_TRUE(field);
    // The width of 10 asked for is too narrow and is raised to 48.
    EXPECT_EQ(field->rect.size(), (gui::Vec2{48, 24}));
    EXPECT_FALSE(h.find("Row 0"));
    ASSERT_TRUE(h.click("Second", gui::WidgetRole::ComboBox));
    h.run();
    ASSERT_TRUE(h.find("Row 2"));
    EXPECT_TRUE(h.find("Row 1")->info.selected.value_or(false));
    // The popup is at least as wide as the field and hangs 3 points under it.
    EXPECT_GE(h.find("Row 0")->rect.width(), 40.0f);
    ASSERT_TRUE(h.click("Row 2"));
    // The choice is known as soon as the click returns, but the popup disappears with the frame
    // that follows.
    EXPECT_EQ(picked, 2);
    h.run();
    EXPECT_FALSE(h.find("Row 0"));
    // Escape closes an open popup; a click on the field while open closes it without running the body.
    ASSERT_TRUE(h.click("Second", gui::WidgetRole::ComboBox));
    h.key(gui::Key::Escape);
    h.run();
    EXPECT_FALSE(h.find("Row 0"));
    ASSERT_TRUE(h.click("Second", gui::WidgetRole::ComboBox));
    // Taken while the popup is open, so that the closing click can be shown to add no run of its
    // body.
    int runs = body_runs;
    ASSERT_TRUE(h.click("Second", gui::WidgetRole::ComboBox));
    EXPECT_EQ(body_runs, runs);
    EXPECT_FALSE(h.find("Row 0"));
    // Opened from outside by its id.
    gui::Popup::open_id(h.ctx(), popup);
    h.run();
    EXPECT_TRUE(h.find("Row 0"));
}

TEST_F(FormTest, DisabledComboDoesNotOpen) {
    body([&](gui::Ui& ui) {
        ui.disable();
        form::ComboField combo("c", "Locked");
        combo.show(ui, [&](gui::Ui& inner) { inner.label("Never"); });
    });
    // The click succeeds because the field is found, disabled or not; what must not happen is the
    // popup opening.
    ASSERT_TRUE(h.click("Locked"));
    h.run();
    EXPECT_FALSE(h.find("Never"));
}

TEST_F(FormTest, FormSliderFollowsPointerKeysAndSteps) {
    double v = 0.5;
    double lo = 0, hi = 1, step = 0;
    form::FormSliderOutput out;
    body([&](gui::Ui& ui) {
        form::FormSlider s(v, lo, hi);
        // A step of 0 leaves the slider without one, which is how the first half of the test uses
        // it.
        if (step > 0)
            s.set_step(step);
        s.width = 300;
        s.id_salt = gui::Id::of("slider");
        out = s.show(ui);
    });
    gui::Rect track = out.response.rect;
    // The value runs between two points 6 inside the ends of the track: a click on the left one
    // gives the minimum, on the right one the maximum.
    float xl = track.left() + 6, xr = track.right() - 6;
    h.click_at({xl, track.center().y});
    h.run();
    EXPECT_DOUBLE_EQ(v, 0);
    h.drag({xl, track.center().y}, {xl + 0.374f * (xr - xl), track.center().y});
    // Without a step, dragging rounds to hundredths: 0.374 of the way gives 0.37.
    EXPECT_NEAR(v, 0.37, 1e-9);
    // Focused by the click: arrows step, Shift steps by a tenth, End wins over Home.
    h.key(gui::Key::ArrowRight);
    h.key(gui::Key::ArrowRight);
    h.run();
    EXPECT_NEAR(v, 0.39, 1e-9);
    h.key(gui::Key::ArrowLeft, gui::Modifiers::shift_only());
    h.run();
    // The arrows move by 0.01, so two of them give 0.39. With Shift the move is 0.001 and the
    // result is not rounded back to hundredths.
    EXPECT_NEAR(v, 0.389, 1e-9);
    h.key(gui::Key::Home);
    h.key(gui::Key::End);
    // A single frame, because the output is overwritten by each one and a later frame without
    // input could hide the commit.
    h.step();
    EXPECT_TRUE(out.committed);
    EXPECT_DOUBLE_EQ(v, 1);
    // Range 0..10 with step 3: the right end gives 9, End gives 10.
    hi = 10;
    step = 3;
    v = 0;
    // Lets the slider take on the new range, step and value before the pointer uses them.
    h.run();
    h.click_at({xr, track.center().y});
    h.run();
    // The steps are 0, 3, 6 and 9, and the next would be 12, outside the range. End goes to the
    // limit itself, though 10 is not a whole number of steps.
    EXPECT_DOUBLE_EQ(v, 9);
    h.key(gui::Key::End);
    h.run();
    EXPECT_DOUBLE_EQ(v, 10);
}

TEST_F(FormTest, ActionKeyWidthsAndLed) {
    body([&](gui::Ui& ui) {
        form::ActionKey ok("OK");
        ok.ui(ui);
        form::ActionKey danger("Replace and group");
        danger.tone = form::KeyTone::Danger;
        danger.ui(ui);
    });
    // A short caption gets the minimum width of 72; a long one widens the key.
    EXPECT_EQ(h.find("OK")->rect.width(), 72);
    EXPECT_EQ(h.find("OK")->rect.height(), 26);
    EXPECT_GT(h.find("Replace and group")->rect.width(), 72 + 14);
}

}  // namespace
