/*
 * Checks how a track's sound chip is painted and how its route is passed on to the track header.
 * The painting tests draw one frame in a headless harness, flatten the resulting shapes into texts
 * with rectangles, and then look up captions by their exact wording and compare positions. The
 * last test needs no drawing: it hands a route and its measured widths to `header_route` and reads
 * the values that come back. Expected coordinates follow from a lane whose top left corner is at
 * (100, 50).
 */
#include "quova/app/views/instruments/sound_chip.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/support/palettes.h"

namespace quova_app_views_instruments::track_sound_identity {
namespace {

// A drawn text and the area of its layout, in the same coordinates as the lane.
struct PaintedText {
    std::string text;
    gui::Rect rect;
};

// Walks nested shape lists depth first, so texts come out in drawing order. Shapes of other kinds
// are passed over.
void collect_texts(const gui::Shape& shape, std::vector<PaintedText>& out) {
    if (const auto* text = std::get_if<gui::shape::Text>(&shape.v)) {
        out.push_back({text->layout->text(), gui::Rect::from_min_size(text->pos, text->layout->size())});
    } else if (const auto* list = std::get_if<gui::ShapeList>(&shape.v)) {
        for (const auto& s : *list)
            collect_texts(s, out);
    }
}

// Paints once in a plain panel and answers every text the frame drew.
std::vector<PaintedText> painted_texts(const std::function<void(gui::Painter&)>& paint) {
    gui::Harness h{quova_app_support::theme::font_definitions(), {800, 600}};
    h.set_body([&](gui::Context& ctx) { gui::CentralPanel().show(ctx, [&](gui::Ui& ui) { paint(ui.painter()); }); });
    std::vector<PaintedText> out;
    // Only the shape is used, not its clip area, so a text is reported even where clipping would
    // hide it. Tests for missing text therefore mean that it was not drawn at all.
    for (const auto& clipped : h.run().shapes)
        collect_texts(clipped.shape, out);
    return out;
}

// Matches the whole string and returns a copy of the first hit, or nothing if the frame drew no
// such text.
std::optional<PaintedText> find_text(const std::vector<PaintedText>& texts, std::string_view text) {
    for (const auto& t : texts)
        if (t.text == text)
            return t;
    return std::nullopt;
}

// A sound outside banks: no bank colour, number or badge is set. The caption steps run from long
// to short.
TrackRoute plugin_route() {
    TrackRoute route;
    route.chip_steps = {{"VST3 · Pianoteq", true}, {"VST3", false}};
    route.channel_label = "Ch 3";
    route.detail = "Pianoteq · VST3 · MIDI channel 3 (score channel)";
    return route;
}

RouteMetrics metrics_of(const TrackRoute& route) {
    // Wide enough for a layout, small enough that every chip below shows its caption.
    RouteMetrics m;
    // Five units per byte, not per character. "VST3 · Pianoteq" is 16 bytes, as the dot takes two,
    // and so counts as 80 wide; with 22 for the channel this fits a lane of 240.
    for (const auto& step : route.chip_steps)
        m.chip_widths.push_back(float(step.text.size()) * 5);
    m.channel_label_width = 22;
    return m;
}

TEST(SoundChip, StatusLineShowsOnlyUnderATallLaneWithAPluginSound) {
    struct Case {
        float height;
        std::string status;
        bool shown;
    };
    // A height of 34 is just enough for the status line, and 33.5 is not. In the last row the lane
    // is tall enough and the route is still the plug-in's, so it is the status text that keeps the
    // line away.
    const std::vector<Case> cases{{60, "Preset not reported", true},
                                  {34, "Preset not reported", true},
                                  {33.5f, "Preset not reported", false},
                                  {60, "Built-in instrument", false}};
    const auto route = plugin_route();
    const auto metrics = metrics_of(route);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        SCOPED_TRACE(c.status);
        const gui::Rect lane = gui::Rect::from_min_size({100, 50}, {240, c.height});
        const TrackSoundIdentity identity{"Pianoteq · VST3", c.status, "Pianoteq · VST3\nInstrument\n" + c.status};
        const auto texts = painted_texts([&](gui::Painter& p) {
            draw_chip(p, lane, identity, route, metrics, gui::Color::hex(0xffffff), {}, lane.width());
        });
        // The chip is always there: its caption and its channel.
        EXPECT_TRUE(find_text(texts, "VST3 · Pianoteq"));
        ASSERT_TRUE(find_text(texts, "Ch 3"));
        const auto status = find_text(texts, c.status);
        ASSERT_EQ(status.has_value(), c.shown);
        if (status) {
            // The line starts 4 units in from the lane's left edge (100 + 4) and 20 below its top
            // (50 + 20).
            EXPECT_FLOAT_EQ(status->rect.left(), 104);
            EXPECT_FLOAT_EQ(status->rect.top(), 70);
        }
    }
}

TEST(SoundChip, ChipTakesTheLanesTopStripAndNeverExceedsIt) {
    const auto route = plugin_route();
    const auto metrics = metrics_of(route);
    const TrackSoundIdentity identity{"Pianoteq · VST3", "Preset not reported", "Pianoteq · VST3"};
    // The chip fills the lane up to a height of 18 and then stops growing. A lane of 10 puts its
    // centre at 50 + 5 = 55; lanes of 18 and 60 both give 50 + 9 = 59.
    for (const auto& [height, centre] : std::vector<std::pair<float, float>>{{10, 55}, {18, 59}, {60, 59}}) {
        SCOPED_TRACE(height);
        const gui::Rect lane = gui::Rect::from_min_size({100, 50}, {240, height});
        const auto texts = painted_texts([&](gui::Painter& p) {
            draw_chip(p, lane, identity, route, metrics, gui::Color::hex(0xffffff), {}, lane.width());
        });
        const auto channel = find_text(texts, "Ch 3");
        ASSERT_TRUE(channel);
        EXPECT_NEAR(channel->rect.center().y, centre, 0.01);
    }
}

TEST(SoundChip, LongStatusIsCutToTheLaneLessItsInsets) {
    const auto route = plugin_route();
    const std::string status = "Sixteen reported sounds · track mapping unconfirmed";
    const TrackSoundIdentity identity{"Pianoteq · VST3", status, "Pianoteq · VST3"};
    const gui::Rect lane = gui::Rect::from_min_size({100, 50}, {80, 60});
    const auto texts = painted_texts([&](gui::Painter& p) {
        draw_chip(p, lane, identity, route, metrics_of(route), gui::Color::hex(0xffffff), {}, lane.width());
    });
    // The layout still reports the full string after being cut, so the search by the whole status
    // succeeds and only the width shows the cut.
    const auto line = find_text(texts, status);
    ASSERT_TRUE(line);
    // A lane of 80 less an inset of 4 on both sides leaves 72; the rest is room for float
    // rounding.
    EXPECT_LE(line->rect.width(), 72.01f);
}

TEST(SoundChip, RouteReachesTheTrackHeaderAsLampBadgeAndFault) {
    // Fills the bank fields as well as the caption, so that one route exercises the lamp, the
    // badge and the widths together.
    TrackRoute route;
    route.chip_steps = {{"Bank 2 · Kontakt", false}, {"B2", false}};
    route.channel_label = "Ch 4";
    route.score_channel_badge = "1";
    route.bank_colour = 0x34d399;
    route.bank_number = 2;
    route.advanced = true;
    RouteMetrics metrics;
    metrics.chip_widths = {80};  // the second step was not measured
    metrics.channel_label_width = 21;
    metrics.badge_width = 12;

    const auto [chip, widths] = header_route(route, metrics, true);
    ASSERT_EQ(chip.ladder.size(), 2u);
    EXPECT_EQ(chip.ladder[0].text, "Bank 2 · Kontakt");
    // An unmeasured step becomes an empty width, not zero. The list thus stays as long as the
    // ladder, and a missing measurement cannot pass for a caption that needs no room.
    EXPECT_EQ(widths.step_widths, (std::vector<std::optional<float>>{80.0f, std::nullopt}));
    EXPECT_EQ(chip.target_label, "Ch 4");
    EXPECT_FLOAT_EQ(widths.target_width, 21);
    EXPECT_EQ(chip.alternative_label, "1");
    EXPECT_FLOAT_EQ(widths.alternative_width, 12);
    EXPECT_TRUE(chip.shows_lamp);
    EXPECT_EQ(chip.lamp_colour, 0x34d399u);
    EXPECT_TRUE(chip.lamp_halo);
    EXPECT_TRUE(chip.bank_rerouting);
    EXPECT_FALSE(chip.faulty);

    struct Case {
        bool clash;
        bool failed;
    };
    // Either fault alone is enough to mark the chip. Both flags are set anew for each case, as the
    // same route is reused.
    for (const auto& c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
        route.channel_clash = c.clash;
        route.validation_failed = c.failed;
        EXPECT_TRUE(header_route(route, metrics, false).first.faulty) << c.clash << c.failed;
    }

    // A sound outside banks has no lamp and is never marked as re-routing.
    const auto plain = header_route(plugin_route(), metrics_of(plugin_route()), true).first;
    EXPECT_FALSE(plain.shows_lamp);
    EXPECT_FALSE(plain.lamp_halo);
    EXPECT_FALSE(plain.bank_rerouting);
    EXPECT_FALSE(plain.alternative_label);
    EXPECT_FALSE(plain.faulty);
}

}  // namespace
}  // namespace quova_app_views_instruments::track_sound_identity
