/*
 * Checks the widget kit by calling its pure functions directly and by drawing its widgets in a
 * test harness that is fed pointer, wheel and key events. A fixture test installs a drawing
 * callback and runs it first, so that the widgets have rectangles and names to look up. It then
 * sends input, runs further frames where needed, and reads the outcome from locals captured by
 * reference, from widget records or from the drawn shapes. Widgets edit the caller's variables in
 * place, so a test can also set a value between frames and carry on from there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/harness.h"
#include "gui/panel.h"
#include "gui/test_fonts.h"
#include "quova/ui/icons.h"
#include "quova/ui/menu.h"
#include "quova/ui/widgets/fader.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/form_parts.h"
#include "quova/ui/widgets/frames.h"
#include "quova/ui/widgets/knob.h"
#include "quova/ui/widgets/meter.h"
#include "quova/ui/widgets/prompt.h"

namespace {

using namespace quova_ui;

// A palette fixed here, so the tests don't depend on the application's themes. Colours not set
// below keep what value-initialising Theme gives them. The background must stay dark, because the
// darkness test starts from it.
theme::Theme studio_dark() {
    theme::Theme t{};
    t.bg = gui::Color::rgb(8, 12, 18);
    t.panel = gui::Color::hex(0x111822);
    t.panel_raised = gui::Color::hex(0x1a2330);
    t.text = gui::Color::hex(0xe6ebf2);
    t.text_muted = gui::Color::hex(0x8793a6);
    t.accent = gui::Color::hex(0x4da3ff);
    t.border = gui::Color::hex(0x2a3442);
    t.outline = gui::Color::hex(0x3a4658);
    t.control_face = gui::Color::hex(0x1b2431);
    t.control_face_hi = gui::Color::hex(0x263142);
    t.danger = gui::Color::hex(0xff4d4d);
    t.chrome = theme::Chrome::dark();
    return t;
}

// The wider the span, the fewer the decimals: two below 10, one from 10 and none from 100. The
// cases sit on both sides of each limit, such as 9.99 and 10.
TEST(Precision, SlidersShowDecimalsByTheirSpan) {
    struct Case {
        double span;
        unsigned decimals;
    };
    for (Case c : {Case{0, 2}, Case{0.5, 2}, Case{9.99, 2}, Case{10, 1}, Case{99, 1}, Case{100, 0}, Case{10000, 0}})
        EXPECT_EQ(widgets::field::float_precision(c.span).decimals, c.decimals) << c.span;
    // A span of 50 shows one decimal, and its step of 0.1 is the smallest change that such a
    // display can show.
    EXPECT_DOUBLE_EQ(widgets::field::float_precision(50).step, 0.1);
    // NaN fails every ordered comparison, so it needs a defined result; it gets two decimals, like
    // the smallest spans.
    EXPECT_EQ(widgets::field::float_precision(std::nan("")).decimals, 2u);
}

// Just the background changes between the two checks. The panels and the light text stay as they
// were, so a measure taken from them would not flip.
TEST(ThemeTest, DarknessIsMeasuredOnTheBackground) {
    theme::Theme t = studio_dark();
    EXPECT_TRUE(t.is_dark());
    t.bg = gui::Color::hex(0xbcbec0);
    EXPECT_FALSE(t.is_dark());
}

TEST(Meter, AxisAndBallistics) {
    using namespace widgets::meter;
    // The scale is not even in decibels. The 18 dB from -12 to 6 fill the upper half, so 0 dB lies
    // at 0.5 + 12/36 = 5/6, and the lower half holds everything below -12.
    EXPECT_FLOAT_EQ(axis_fraction(0), 5.0f / 6);
    EXPECT_FLOAT_EQ(axis_fraction(-12), 0.5f);
    EXPECT_FLOAT_EQ(axis_fraction(6), 1);
    // A level under the floor of -60 is held at 0 rather than giving a negative fraction.
    EXPECT_FLOAT_EQ(axis_fraction(-61), 0);
    EXPECT_FLOAT_EQ(axis_fraction(-25), 0.25f);
    // axis_db is the inverse of axis_fraction: -12 dB and 0.5 map to each other in both
    // directions.
    EXPECT_FLOAT_EQ(axis_db(0.5f), -12);
    EXPECT_FLOAT_EQ(axis_db(1.0f / 6), -30);
    MeterChannel ch;
    // A linear sample of 1.0 is 0 dB, and the level rises to it in a single short update.
    ch.update(1.0f, 0.01f);
    EXPECT_FLOAT_EQ(ch.level, 0);
    ch.update(0, 1.0f / 60);
    // Falling is gradual: 0.4 dB in a sixtieth of a second is 24 dB a second. The peak is still
    // held at 0 after that time.
    EXPECT_NEAR(ch.level, -0.4f, 1e-4);
    EXPECT_FLOAT_EQ(ch.peak, 0);
    for (int i = 0; i < 100; ++i)
        ch.update(0, 10);  // each step counts as 0.25 s
    // A hundred steps of 0.25 s make 25 s, far more than the 2.5 s that 60 dB take at 24 dB a
    // second, so the level must have stopped at the floor and the peak must have come down too.
    EXPECT_FLOAT_EQ(ch.level, -60);
    EXPECT_FLOAT_EQ(ch.peak, -60);
}

// Shared setup for the drawn widgets: a 600 by 400 harness and the fixed palette. GoogleTest
// builds a new fixture for each test, so no widget state passes from one to the next.
class KitTest : public ::testing::Test {
  protected:
    gui::Harness h{gui_test::test_fonts(), {600, 400}};
    theme::Theme t = studio_dark();
    // Installs f as the content of a central panel and runs the harness once, so rectangles and
    // names are ready on return. f is copied into the callback, but what it captures by reference
    // is not: those locals must outlive the later frames.
    void body(std::function<void(gui::Ui&)> f) {
        h.set_body([f](gui::Context& ctx) { gui::CentralPanel().show(ctx, f); });
        h.run();
    }
};

TEST_F(KitTest, MenuSeparatorSpansAJustifiedColumn) {
    gui::Rect rule;
    gui::Rect column;
    body([&](gui::Ui& ui) {
        // The column is measured before the separator is added, since adding it uses up some of
        // the available space.
        ui.with_layout(gui::Layout::top_down_justified(gui::Align::Min), [&](gui::Ui& menu) {
            column = menu.available_rect_before_wrap();
            rule = menu::separator(menu, t).rect;
        });
    });
    EXPECT_FLOAT_EQ(rule.width(), column.width());
}

TEST_F(KitTest, KnobDragsScrollsAndResets) {
    float value = 0;
    widgets::knob::KnobStyle style;
    style.default_value = 0.25f;
    gui::Rect rect;
    body([&](gui::Ui& ui) { rect = widgets::knob::knob(ui, t, style, value).rect; });
    EXPECT_EQ(rect.size(), (gui::Vec2{44, 44}));
    // Screen y grows downwards, so subtracting 125 from it drags up, which raises the value from 0
    // to 1.
    h.drag(rect.center(), rect.center() - gui::Vec2{0, 125}, 5);
    EXPECT_NEAR(value, 1, 1e-5);
    value = 0.5f;
    // With shift held the knob moves finely: 125 points down take off just 0.1, from 0.5 to 0.4.
    h.drag(rect.center(), rect.center() + gui::Vec2{0, 125}, 5, gui::Modifiers::shift_only());
    EXPECT_NEAR(value, 0.4f, 1e-5);
    // 37 points of upward wheel travel add 0.02, which takes 0.4 to 0.42.
    h.scroll(rect.center(), {0, 37});
    h.run();
    EXPECT_NEAR(value, 0.42f, 1e-5);
    // Two clicks on the same spot make a double click, which restores the style's default_value of
    // 0.25.
    h.click_at(rect.center());
    h.click_at(rect.center());
    h.run();
    EXPECT_FLOAT_EQ(value, 0.25f);
    EXPECT_FLOAT_EQ(widgets::knob::angle_for(0), 3 * std::numbers::pi_v<float> / 4);
}

// No input is sent: drawing the knob is enough to pull 0.52 to 0.5, so the caller's value can
// change without a drag.
TEST_F(KitTest, BipolarKnobSnapsToItsCentre) {
    float value = 0.52f;
    widgets::knob::KnobStyle style;
    style.bipolar = true;
    body([&](gui::Ui& ui) { widgets::knob::knob(ui, t, style, value); });
    EXPECT_FLOAT_EQ(value, 0.5f);
}

TEST_F(KitTest, FaderJumpsToThePointer) {
    float value = 0.5f;
    bool changed = false;
    // The rail runs from y 50 at the top to y 250 at the bottom.
    gui::Rect rail = gui::Rect::from_min_size({100, 50}, {12, 200});
    body([&](gui::Ui& ui) {
        changed = widgets::fader::fader_in_rail(ui, t, {}, rail, gui::Id::of("fader"), value, 0.8f, 0.99f) || changed;
    });
    // By plain proportion y 60 would be (250 - 60) / 200 = 0.95 and y 245 would be 0.025. The
    // expected 0.99 and 0 are the limits themselves, so the usable travel ends short of the rail's
    // ends.
    h.click_at({106, 60});
    h.run();
    EXPECT_FLOAT_EQ(value, 0.99f);
    h.click_at({106, 245});
    h.run();
    EXPECT_FLOAT_EQ(value, 0);
    // A single click at mid-rail would give about 0.5; the double click gives the 0.8 passed as
    // the default instead.
    h.click_at({106, 150});
    h.click_at({106, 150});
    h.run();
    EXPECT_FLOAT_EQ(value, 0.8f);
}

TEST_F(KitTest, ComboValueStoresThePickedValueOnce) {
    enum class Style { Plain, Swing, Rubato, Baroque, Romantic };
    Style current = Style::Rubato;
    int changes = 0;
    const std::array<std::pair<Style, std::string_view>, 5> options{{{Style::Plain, "Plain"},
                                                                     {Style::Swing, "Swing"},
                                                                     {Style::Rubato, "Rubato"},
                                                                     {Style::Baroque, "Baroque"},
                                                                     {Style::Romantic, "Romantic"}}};
    // combo_value writes the picked value into current and returns true when it changed, so
    // changes counts the reports rather than the clicks.
    body([&](gui::Ui& ui) {
        if (widgets::field::combo_value<Style>(ui, t, "perform_style", current, options, 180))
            ++changes;
    });
    // The closed box is found by the text of its current value. The role is needed because the
    // open list has a row with the same text.
    ASSERT_TRUE(h.click("Rubato", gui::WidgetRole::ComboBox));
    h.run();
    // The two fallbacks are opposite on purpose: a row that reports no selected state at all fails
    // either check.
    EXPECT_TRUE(h.find("Rubato", gui::WidgetRole::RadioButton)->info.selected.value_or(false));
    EXPECT_FALSE(h.find("Baroque", gui::WidgetRole::RadioButton)->info.selected.value_or(true));
    ASSERT_TRUE(h.click("Baroque", gui::WidgetRole::RadioButton));
    EXPECT_EQ(current, Style::Baroque);
    EXPECT_EQ(changes, 1);
    h.run();
    EXPECT_TRUE(h.find("Baroque", gui::WidgetRole::ComboBox));
    EXPECT_FALSE(h.find("Plain"));
    // The marked row changes nothing.
    ASSERT_TRUE(h.click("Baroque", gui::WidgetRole::ComboBox));
    h.run();
    ASSERT_TRUE(h.click("Baroque", gui::WidgetRole::RadioButton));
    EXPECT_EQ(changes, 1);
}

// 130 fits in a std::uint8_t, so the result of 100 comes from the range {0, 100} and not from the
// integer type.
TEST_F(KitTest, TypedValueIsClampedAndCommittedOnLeaving) {
    std::uint8_t feel = 40;
    bool committed = false;
    body([&](gui::Ui& ui) {
        // The field stands to the left of || so that it is still drawn once committed is true. The
        // other way round, short-circuiting would drop it from the later frames.
        committed = widgets::field::field_value<std::uint8_t>(ui, t, feel, {0, 100}, "%", 60) || committed;
    });
    auto field = h.find("40%", gui::WidgetRole::DragValue);
    ASSERT_TRUE(field);
    h.click_at(field->rect.center());
    h.run();
    // Clicking turned the field into a text editor. Selecting everything first makes the typed
    // digits replace the old 40 instead of joining it.
    h.key(gui::Key::A, gui::Modifiers::command_only());
    h.type_text("130");
    h.key(gui::Key::Enter);
    h.run();
    EXPECT_EQ(feel, 100);
    EXPECT_TRUE(committed);
}

TEST_F(KitTest, MenuRowsPickDimAndDelete) {
    int picked = 0, deleted = 0;
    body([&](gui::Ui& ui) {
        if (menu::item(ui, t, "Open").clicked())
            picked = 1;
        if (menu::note(ui, t, "Nothing to restore").clicked())
            picked = 2;
        // The row and its delete key come back as two separate responses. Deleting must not count
        // as picking the row, which is why picked is checked again after the delete click.
        auto [row, del] = menu::row_with_delete(ui, menu::MenuRow("Preset A").with_theme(t), "Delete Preset A");
        if (row.clicked())
            picked = 3;
        if (del.clicked())
            ++deleted;
        menu::heading(ui, t, "Presets");
    });
    // A row fills the panel's width, here the 600 of the harness less 16 for the margins.
    EXPECT_EQ(h.find("Open")->rect.size(), (gui::Vec2{600 - 16, 24}));
    // click() reports that the note was found and clicked; the note itself is disabled, so its
    // response stays unclicked and picked stays 0.
    ASSERT_TRUE(h.click("Nothing to restore"));
    EXPECT_EQ(picked, 0);
    EXPECT_FALSE(h.find("Nothing to restore")->info.enabled);
    ASSERT_TRUE(h.click("Delete Preset A"));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(picked, 0);
    ASSERT_TRUE(h.click("Open"));
    EXPECT_EQ(picked, 1);
    EXPECT_TRUE(h.find("Presets"));
}

// Appends each text with its rectangle to out, going down into nested shape lists in drawing
// order. Other shapes are skipped, and out is not cleared, so one vector can gather several calls.
void collect_texts(const gui::Shape& shape, std::vector<std::pair<std::string, gui::Rect>>& out) {
    if (const auto* text = std::get_if<gui::shape::Text>(&shape.v)) {
        out.emplace_back(text->layout->text(), gui::Rect::from_min_size(text->pos, text->layout->size()));
    } else if (const auto* list = std::get_if<gui::ShapeList>(&shape.v)) {
        for (const auto& s : *list)
            collect_texts(s, out);
    }
}

TEST_F(KitTest, HeadingsAreCapitalisedInEveryLanguageAndAHintKeepsClearOfTheKeys) {
    gui::Rect row;
    float cap = 0;
    h.set_body([&](gui::Context& ctx) {
        gui::CentralPanel().show(ctx, [&](gui::Ui& ui) {
            menu::heading(ui, t, "Ratón y trackpad");
            menu::MenuRow r("Zoom");
            r.with_theme(t);
            r.hint = "125 %";
            r.keys = {"K"};
            row = r.ui(ui).rect;
            // The keycap is measured inside the frame because its width depends on the painter and
            // on the body font.
            cap = menu::keycap_width(ui.painter(), ui.style().font(gui::TextStyle::Body), "K");
        });
    });
    std::vector<std::pair<std::string, gui::Rect>> texts;
    for (const auto& clipped : h.run().shapes)
        collect_texts(clipped.shape, texts);
    // Returns the rectangle of the first text that matches exactly, or nothing.
    auto find = [&](std::string_view s) {
        auto it = std::find_if(texts.begin(), texts.end(), [&](const auto& p) { return p.first == s; });
        return it == texts.end() ? std::optional<gui::Rect>{} : std::optional{it->second};
    };
    // The heading is drawn in capitals, the accented letter included, while the name that lookups
    // use keeps its original spelling.
    EXPECT_TRUE(find("RATÓN Y TRACKPAD"));
    EXPECT_TRUE(h.find("Ratón y trackpad"));
    const auto hint = find("125 %");
    ASSERT_TRUE(hint);
    // From the right a row has 8 points of padding, the keycap, a gap of 3 and then the hint. With
    // a row ending at 592 and a keycap 16 wide, the hint would end at 584 - 16 - 3 = 565.
    EXPECT_NEAR(hint->right(), std::round(row.right() - 8) - cap - 3, 1.0f);
}

// "Open recent" is the longer label and sets the menu's width. "More" must stretch to it, or its
// submenu would open over the longer row.
TEST_F(KitTest, ASubmenuRowSpansItsMenuAndOpensAtTheMenusEdge) {
    body([&](gui::Ui& ui) {
        ui.menu_button("Track", [&](gui::Ui& m) {
            menu::item(m, t, "Open recent");
            menu::submenu_row(m, menu::MenuRow("More").with_theme(t),
                              [&](gui::Ui& sub) { menu::item(sub, t, "Inner"); });
        });
    });
    ASSERT_TRUE(h.click("Track"));
    const auto longest = h.find("Open recent");
    ASSERT_TRUE(longest);
    // Hovering is enough to open the submenu; the run after it lets the inner row be laid out
    // before it is looked up.
    ASSERT_TRUE(h.hover("More"));
    h.run();
    const auto more = h.find("More");
    const auto inner = h.find("Inner");
    ASSERT_TRUE(more && inner);
    EXPECT_EQ(more->rect.right(), longest->rect.right()) << "the short row is as wide as the menu";
    EXPECT_GE(inner->rect.left(), more->rect.right()) << "its submenu opens beside the menu, covering none of its rows";
}

TEST_F(KitTest, FormPartsReportTheirState) {
    bool check = false;
    std::optional<std::size_t> segment;
    const std::array<std::string_view, 3> labels{"Local (llama)", "OpenAI-compatible", "Anthropic"};
    body([&](gui::Ui& ui) {
        widgets::field::led_check(ui, t, check, "");
        segment = widgets::form_parts::segmented_well(ui, t, "settings_backend", labels, 0, 0);
        // 1.7 is past the end of the groove, so it is shown, and reported to lookups, as 100%.
        widgets::form_parts::progress_groove(ui, t, 1.7f, 200);
        widgets::form_parts::chevron_key(ui, t, true);
        icons::icon_key(ui, t, icons::IconKind::Gear, 12);
    });
    // The check has no label to be found by, so it is taken as the first widget drawn; it must
    // stay first in the body.
    auto lone_check = h.widgets()[0];
    EXPECT_EQ(lone_check.rect.size(), (gui::Vec2{14, 24}));
    h.click_at(lone_check.rect.center());
    h.run();
    EXPECT_TRUE(check);
    EXPECT_TRUE(h.find("100%", gui::WidgetRole::ProgressIndicator));
    EXPECT_TRUE(h.find("Move up"));
    auto anth = h.find("Anthropic");
    ASSERT_TRUE(anth);
    h.click_at(anth->rect.center());
    // segment is overwritten on each frame, so one step is taken after the click and the result is
    // read before further frames replace it.
    h.step();
    EXPECT_EQ(segment, std::optional<std::size_t>(2));
}

TEST_F(KitTest, HeaderCloseKeyRunsItsActionOnce) {
    int runs = 0;
    bool closed = false;
    body([&](gui::Ui& ui) {
        // The header does two things on a click: it calls the action and returns true. runs would
        // expose a repeated call, while closed keeps a true result that later frames would
        // otherwise overwrite.
        closed = widgets::frames::dialog_header_ex(ui, t, "Export", "Save the score, its pages or an audio bounce",
                                                   std::function<void()>([&] { ++runs; })) ||
                 closed;
    });
    auto title = h.find("Export");
    auto close = h.find("Close");
    ASSERT_TRUE(title && close);
    EXPECT_GT(close->rect.left(), title->rect.right());
    ASSERT_TRUE(h.click("Close"));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(closed);
}

TEST(Icons, DrawOnASixteenGridInTheSquareCentredInTheirRectangle) {
    using icons::IconKind;
    const gui::Color ink = gui::Color::rgb(200, 200, 200);
    // Close in 32 × 20 lies in the 20 × 20 square from x 6, one grid step 1.25, strokes 1.875 wide.
    const gui::ShapeList close = icons::icon_shapes(IconKind::Close, gui::Rect::ltrb(0, 0, 32, 20), ink);
    ASSERT_EQ(close.size(), 2u);
    const auto& stroke = std::get<gui::shape::LineSegment>(close[0].v);
    // The cross runs from grid point (4, 4) to (12, 12): 6 + 4 × 1.25 = 11 and 6 + 12 × 1.25 = 21
    // across, 5 and 15 down. Its width is 1.5 grid steps.
    EXPECT_EQ(stroke.a, (gui::Vec2{11, 5}));
    EXPECT_EQ(stroke.b, (gui::Vec2{21, 15}));
    EXPECT_FLOAT_EQ(stroke.stroke.width, 1.875f);

    const gui::Rect square = gui::Rect::ltrb(0, 0, 16, 16);
    // std::get throws if the shape is of another kind, so a changed icon fails the test instead of
    // being misread.
    const auto segment = [](const gui::Shape& shape) { return std::get<gui::shape::LineSegment>(shape.v); };
    const gui::ShapeList zoom_in = icons::icon_shapes(IconKind::ZoomIn, square, ink);
    const gui::ShapeList zoom_out = icons::icon_shapes(IconKind::ZoomOut, square, ink);
    ASSERT_EQ(zoom_in.size(), zoom_out.size() + 1);
    // The upright has to be the last shape, since back() is what is compared here.
    EXPECT_EQ(segment(zoom_in.back()).a, (gui::Vec2{6.5f, 4.5f})) << "the upright is the only difference";
    EXPECT_EQ(segment(zoom_in.back()).b, (gui::Vec2{6.5f, 8.5f}));
    const auto box = [&](IconKind kind) {
        return std::get<gui::shape::Path>(icons::icon_shapes(kind, square, ink).front().v).points;
    };
    EXPECT_EQ(box(IconKind::PopOut), box(IconKind::DockIn));

    // Without visible ink the strokes are left out; the fit frame keeps only its filled dot.
    EXPECT_TRUE(icons::icon_shapes(IconKind::Close, square, gui::Color::transparent()).empty());
    // This ink is visible, but the rectangle has no area, so stroke widths that scale with it come
    // to 0.
    EXPECT_EQ(icons::icon_shapes(IconKind::Fit, gui::Rect::ltrb(4, 4, 4, 4), ink).size(), 1u);
}

TEST_F(KitTest, IconKeyIsAtLeastEighteenPointsSquare) {
    std::vector<gui::Vec2> sizes;
    body([&](gui::Ui& ui) {
        // The body may be drawn more than once, so the list starts afresh on each frame and ends
        // with three sizes.
        sizes.clear();
        // 12 and NaN are both raised to 18, while 30 is kept. NaN would otherwise spread into the
        // layout.
        for (const float size : {12.0f, std::nanf(""), 30.0f}) {
            sizes.push_back(icons::icon_key(ui, t, icons::IconKind::Gear, size).rect.size());
        }
    });
    EXPECT_EQ(sizes, (std::vector<gui::Vec2>{{18, 18}, {18, 18}, {30, 30}}));
}

/// The number of focus glows among the shapes: outlines outside their rectangle with the glow's corner radius.
int focus_glows(const std::vector<gui::ClippedShape>& shapes) {
    int glows = 0;
    // A std::function, because the lambda calls itself through its own name, which a lambda
    // declared with auto cannot do.
    std::function<void(const gui::Shape&)> count = [&](const gui::Shape& shape) {
        if (const auto* list = std::get_if<gui::ShapeList>(&shape.v)) {
            std::ranges::for_each(*list, count);
        } else if (const auto* rect = std::get_if<gui::shape::Rect>(&shape.v)) {
            glows += rect->stroke_kind == gui::StrokeKind::Outside && rect->corner_radius == gui::CornerRadius::same(7);
        }
    };
    for (const gui::ClippedShape& clipped : shapes) {
        count(clipped.shape);
    }
    return glows;
}

TEST_F(KitTest, PromptFieldGrowsByRowsUpToItsMaximum) {
    const gui::FontId font = gui::FontId::proportional(13);
    std::string long_text;
    // 200 words of 9 characters wrap to far more than four rows at a width of 300, so the maximum
    // decides the height.
    for (int i = 0; i < 200; ++i) {
        long_text += "arpeggio ";
    }
    float row = 0;
    std::vector<float> heights;
    body([&](gui::Ui& ui) {
        row = widgets::prompt::row_height(ui, font);
        heights = {widgets::prompt::prompt_field_height_with_max_rows(ui, font, "", 4, 300),
                   widgets::prompt::prompt_field_height_with_max_rows(ui, font, "one\ntwo", 4, 300),
                   widgets::prompt::prompt_field_height_with_max_rows(ui, font, long_text, 4, 300),
                   widgets::prompt::prompt_field_height_with_max_rows(ui, font, "one\ntwo", 0, 300)};
    });
    ASSERT_GT(row, 0);
    // The height is the number of rows times the row height, plus 14 of padding. Empty text still
    // takes one row.
    EXPECT_FLOAT_EQ(heights[0], row + 14);
    EXPECT_FLOAT_EQ(heights[1], 2 * row + 14);
    EXPECT_FLOAT_EQ(heights[2], 4 * row + 14);
    EXPECT_FLOAT_EQ(heights[3], row + 14) << "a maximum of no rows is one row";
}

TEST_F(KitTest, PromptFieldSubmitsOnEnterOnlyWithTextAndWhenNotBusy) {
    const gui::FontId font = gui::FontId::proportional(13);
    std::string text;
    bool busy = false;
    int submissions = 0;
    body([&](gui::Ui& ui) {
        // The second part of the result tells whether the text was submitted on this frame. Adding
        // it up also catches a submission reported twice.
        submissions +=
            widgets::prompt::prompt_field_with_max_rows(ui, t, font, "Ask", 300, text, busy, "prompt", 4).second;
    });
    // Looks the field up afresh on each call, since its rectangle and focus change between frames.
    // ADD_FAILURE is used because the ASSERT macros return without a value and so cannot stand in
    // a lambda that returns a record.
    const auto field = [&] {
        for (const gui::WidgetRecord& w : h.widgets()) {
            if (w.info.role == gui::WidgetRole::TextEdit) {
                return w;
            }
        }
        ADD_FAILURE() << "no text field";
        return gui::WidgetRecord{};
    };
    h.move_pointer(field().rect.center());
    h.run();
    EXPECT_EQ(focus_glows(h.output().shapes), 0) << "hovering changes only the border";
    h.click_at(field().rect.center());
    h.run();
    ASSERT_TRUE(field().focused);
    EXPECT_EQ(focus_glows(h.output().shapes), 1);

    h.type_text("  ");
    h.key(gui::Key::Enter);
    h.run();
    EXPECT_EQ(submissions, 0) << "spaces alone are not a message";
    // The refused Enter must not leave a line break behind; shift with Enter is what adds one.
    EXPECT_EQ(text, "  ");
    h.key(gui::Key::Enter, gui::Modifiers::shift_only());
    h.run();
    EXPECT_EQ(submissions, 0);
    EXPECT_EQ(text, "  \n");

    h.type_text("Which key?");
    // The body captures busy by reference, so the next frame sees the change. Enter then neither
    // submits nor alters the text.
    busy = true;
    h.key(gui::Key::Enter);
    h.run();
    EXPECT_EQ(submissions, 0) << "a busy assistant takes no message";
    EXPECT_EQ(text, "  \nWhich key?");
    busy = false;
    h.key(gui::Key::Enter);
    h.run();
    EXPECT_EQ(submissions, 1);
    EXPECT_EQ(text, "  \nWhich key?") << "the caller clears the text";
}

}  // namespace
