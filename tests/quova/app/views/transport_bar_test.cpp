/*
 * Exercises the transport bar and its controls against an output that only counts calls. The
 * control functions change a ShellState passed to them, and the tests read the state and the
 * counts back; the tempo and metronome generations stay still when a call alters nothing. Pointer
 * positions are checked as plain arithmetic. Painting is checked by running frames in a gui
 * harness and searching the shapes for exact sizes and palette colours, so a new size or colour
 * role has to be followed here.
 */
#include "quova/app/views/transport_bar.h"

#include <gtest/gtest.h>

#include <functional>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/support/palettes.h"

namespace {

using namespace quova_app_views::transport;
using quova_app_shell::Transport;

/// An output that plays whenever asked, and can report that playback ran to its end.
class PlayingOutput final : public quova_app_shell::NoAudioOutput {
  public:
    PlayingOutput() : NoAudioOutput("audio ready") {}
    // Reports success, after which play_or_pause leaves the state at Playing; the count tells a
    // fresh start from a press that only paused.
    bool play() override {
        ++plays;
        return true;
    }
    void pause() override { ++pauses; }
    void rewind() override { ++rewinds; }
    [[nodiscard]] bool playback_completed() const override { return completed; }
    int plays = 0, pauses = 0, rewinds = 0;
    bool completed = false;
};

TEST(TransportBar, StopAdvancesTheRevisionsOnceWhenStoppedAndTwiceWhenPlaying) {
    PlayingOutput audio;
    quova_app_shell::ShellState stopped;
    stop_transport(stopped, audio);
    EXPECT_EQ(stopped.transport_generation, 1u);
    EXPECT_EQ(stopped.playhead_generation, 1u);

    quova_app_shell::ShellState playing;
    playing.transport = Transport::Playing;
    stop_transport(playing, audio);
    EXPECT_EQ(playing.transport_generation, 2u);
    EXPECT_EQ(playing.playhead_generation, 2u);
    EXPECT_EQ(playing.transport, Transport::Stopped);
    // Both stops share one output, so this is one rewind for each, whether or not anything was
    // playing.
    EXPECT_EQ(audio.rewinds, 2);
}

TEST(TransportBar, PlayPausesWhilePlayingAndRestartsOnceFinished) {
    PlayingOutput audio;
    quova_app_shell::ShellState s;
    play_or_pause(s, audio);
    EXPECT_EQ(s.transport, Transport::Playing);
    play_or_pause(s, audio);
    EXPECT_EQ(s.transport, Transport::Paused);
    EXPECT_EQ(audio.pauses, 1);
    play_or_pause(s, audio);
    EXPECT_EQ(s.transport, Transport::Playing);
    // The state still says Playing when the output has run out. A press must then start again
    // instead of pausing, which makes this the third play after the first start and the resume.
    audio.completed = true;
    play_or_pause(s, audio);
    EXPECT_EQ(s.transport, Transport::Playing);
    EXPECT_EQ(audio.plays, 3);
}

TEST(TransportBar, PlayResumesPageFollowingAndStopReturnsThePageToTheTop) {
    PlayingOutput audio;
    quova_app_shell::ShellState s;
    s.page_user_scrolled = true;
    play_or_pause(s, audio);
    EXPECT_FALSE(s.page_user_scrolled);

    s.page_user_scrolled = true;
    s.page_pan_y = 240;
    // Cleared by hand so that the check after the stop can only pass if stopping itself marks the
    // state as changed.
    s.changed = false;
    stop_transport(s, audio);
    EXPECT_EQ(s.page_pan_y, 0.0f);
    EXPECT_FALSE(s.page_user_scrolled);
    EXPECT_TRUE(s.changed);
}

TEST(TransportBar, RewindAndStopBringTheTimelineBackToTheStartAndFollowingBack) {
    // Stop and rewind must reset the same view fields, so one body runs for both; the streamed
    // flag tells which of them failed.
    for (const bool stop : {false, true}) {
        PlayingOutput audio;
        quova_app_shell::ShellState s;
        s.studio_view.scroll_x = 800;
        s.studio_view.scroll_anchor = std::pair{16.0, 0.0f};
        s.studio_follow_suspended = true;
        s.changed = false;
        stop ? stop_transport(s, audio) : rewind_transport(s, audio);
        EXPECT_EQ(s.studio_view.scroll_x, 0.0f) << stop;
        EXPECT_FALSE(s.studio_view.scroll_anchor) << stop;
        EXPECT_FALSE(s.studio_follow_suspended) << stop;
        EXPECT_TRUE(s.changed) << stop;
    }
}

TEST(TransportBar, RewindWhilePlayingKeepsPlaying) {
    PlayingOutput audio;
    quova_app_shell::ShellState s;
    // Set directly, without going through the output: the test is only about rewinding to tick 0
    // while leaving the transport state alone.
    s.transport = Transport::Playing;
    s.cursor_tick = 960;
    rewind_transport(s, audio);
    EXPECT_EQ(s.transport, Transport::Playing);
    EXPECT_EQ(s.cursor_tick, 0u);
}

TEST(TransportBar, SeekBarClampsToTheTrack) {
    // A bar 116 wide and 16 high: the track runs from 8 to 108.
    struct Case {
        float x;
        float fraction;
    };
    // The ends of the track lie half the bar's height in from each side, and positions beyond them
    // clamp. For 58 the fraction is (58 - 8) / 100 = 0.5.
    for (const Case c : {Case{-20, 0}, Case{8, 0}, Case{58, 0.5f}, Case{108, 1}, Case{300, 1}}) {
        EXPECT_FLOAT_EQ(seek_fraction_at(c.x, 0, 116, 16), c.fraction) << c.x;
    }
    // A width of 10 leaves nothing between two insets of 8. The answer is then 0 wherever the
    // pointer is, even at 50, far to the right of the bar.
    EXPECT_EQ(seek_fraction_at(50, 0, 10, 16), 0.0f);
}

TEST(TransportBar, ZoneHoverTextNamesItsPanes) {
    using quova_app_shell::panels::PaneKind;
    using quova_app_shell::panels::PanelZone;
    // Panes are named in the order given, joined by commas; a zone without panes says so instead
    // of ending after the dash.
    EXPECT_EQ(zone_hover_text(PanelZone::Lower, {PaneKind::Mixer, PaneKind::Source}),
              "Lower area \u2014 Mixer, Source");
    EXPECT_EQ(zone_hover_text(PanelZone::Right, {}), "Right area \u2014 empty");
}

}  // namespace

namespace {

using namespace quova_app_views::transport;

TEST(VolumeControl, FaderValuesAndTheirText) {
    // 20 * log10(0.32) is about -9.897, shown with one decimal. Silence has no finite level, so it
    // gets an infinity sign; its minus is U+2212, while the numeric text uses a plain hyphen.
    EXPECT_EQ(volume_text(0.32f), "-9.9 dB");
    EXPECT_EQ(volume_text(0.0f), "\u2212\u221e dB");
    EXPECT_EQ(volume_text(1.0f), "0.0 dB");
    // A fader shorter than the thumb still has a track of one point: clicks land on 0 or 1.
    EXPECT_EQ(volume_at(-5, 0, 10, 16), 0.0f);
    // The track starts at 8, half the height, and is one point long, so 9 is already its far end.
    // The seek bar differs here: a bar of this size gives it no track at all.
    EXPECT_EQ(volume_at(9, 0, 10, 16), 1.0f);
    EXPECT_FLOAT_EQ(volume_at(58, 0, 116, 16), 0.5f);
}

TEST(MetronomeControl, ToggleAndClickLevelRaiseTheRevision) {
    quova_app_shell::ShellState s;
    // Two toggles return to off, yet the generation counts both, since each one is a change.
    toggle_metronome(s);
    toggle_metronome(s);
    EXPECT_FALSE(s.metronome_enabled);
    EXPECT_EQ(s.metronome_generation, 2u);
    EXPECT_TRUE(set_click_level_percent(s, 50));
    EXPECT_FLOAT_EQ(s.metronome_level, 0.5f);
    // Setting the level it already has returns false, and so does NaN. Neither touches the
    // generation, which ends at 3: two toggles and one accepted level.
    EXPECT_FALSE(set_click_level_percent(s, 50));
    EXPECT_FALSE(set_click_level_percent(s, std::nan("")));
    EXPECT_EQ(s.metronome_generation, 3u);
}

}  // namespace

#include "quova/app/views/transport_display.h"

namespace {

using namespace quova_app_views::transport;

TEST(TransportDisplay, TypedTempoIsAWholeNumberInRange) {
    struct Case {
        std::string_view text;
        std::optional<std::uint32_t> tempo;
    };
    // Spaces around the number and a leading plus are accepted. Both limits, 20 and 300, are
    // inclusive, and a fraction is refused, not rounded.
    const Case cases[] = {{" +120 ", 120},       {"20", 20},           {"300", 300},        {"19", std::nullopt},
                          {"301", std::nullopt}, {"-5", std::nullopt}, {"+", std::nullopt}, {"1.5", std::nullopt},
                          {"", std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(tempo_draft_value(c.text), c.tempo) << '"' << c.text << '"';
    }
}

TEST(TransportDisplay, BeatsArePaddedToSevenCharacters) {
    // Two decimals make 3.25 four characters long, so three zeros fill it up to seven; 12.50 needs
    // two.
    EXPECT_EQ(beats_text(3.25), "0003.25");
    EXPECT_EQ(beats_text(12.5), "0012.50");
}

TEST(TransportDisplay, OverrideRevisionMovesOnlyWithTheTempo) {
    quova_app_shell::ShellState s;
    clear_tempo_override(s);
    EXPECT_EQ(s.tempo_generation, 0u);
    set_tempo_override(s, 250);
    // Repeating the same tempo must not raise the generation, just as clearing an override that
    // was never set did not.
    set_tempo_override(s, 250);
    EXPECT_EQ(s.tempo_generation, 1u);
    EXPECT_EQ(effective_tempo(s), 250u);
    clear_tempo_override(s);
    EXPECT_EQ(s.tempo_generation, 2u);
    // Without an override the tempo written in the score applies again.
    EXPECT_EQ(effective_tempo(s), s.score_tempo_bpm);
}

}  // namespace

namespace {

namespace theme = quova_app_support::theme;

// Runs paint inside a central panel and returns the shapes of the result, together with any the
// panel adds, so callers search for the shape they want. The body holds paint by reference, which
// is sound because the harness does not outlive this call.
std::vector<gui::ClippedShape> painted(const std::function<void(gui::Painter&)>& paint) {
    gui::Harness h{theme::font_definitions(), {400, 200}};
    h.set_body([&](gui::Context& ctx) { gui::CentralPanel().show(ctx, [&](gui::Ui& ui) { paint(ui.painter()); }); });
    return h.run().shapes;
}

/// The fill of the first circle of that radius about `centre`.
std::optional<gui::Color> circle_fill(const std::vector<gui::ClippedShape>& shapes, gui::Vec2 centre, float radius) {
    // Centre and radius are compared exactly, so callers must pass the very numbers the painter
    // computes.
    for (const auto& s : shapes)
        if (const auto* circle = std::get_if<gui::shape::Circle>(&s.shape.v);
            circle && circle->center == centre && circle->radius == radius)
            return circle->fill;
    // An empty optional never equals a colour, so a circle that was not drawn fails the caller's
    // comparison.
    return std::nullopt;
}

/// Restores the palette a test changed.
struct PaletteScope {
    // The active palette is global, so it has to be put back even when a test leaves early. The
    // destructor goes to palette 0 and not to the one active before, so nested scopes would not
    // restore the outer choice.
    explicit PaletteScope(std::size_t index) { theme::set_active_index(index); }
    ~PaletteScope() { theme::set_active_index(0); }
};

TEST(TransportSliders, ThumbTakesThePalettesRimAndBodyEvenWhereTheTextIsDark) {
    struct Case {
        std::size_t palette;
        std::uint32_t rim, body, hovered_body;
    };
    const Case cases[] = {
        {0, 0xEDF1F7, 0xD7DEEA, 0xEDF1F7}, {3, 0x46596A, 0xEEF4F8, 0xFFFFFF}, {4, 0x6E7072, 0xF0F2F4, 0xFDFEFF}};
    const gui::Vec2 centre{100, 100};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.palette);
        const PaletteScope scope(c.palette);
        for (bool hovered : {false, true}) {
            const auto shapes = painted([&](gui::Painter& p) { draw_sculpted_thumb(p, hovered, centre, 8); });
            // For a thumb of radius 8 the rim circle reaches 1 point further out and the body
            // stops 0.5 short of it. Hovering changes only the body; the rim must keep its colour.
            EXPECT_EQ(circle_fill(shapes, centre, 9), gui::Color::hex(c.rim));
            EXPECT_EQ(circle_fill(shapes, centre, 7.5f), gui::Color::hex(hovered ? c.hovered_body : c.body));
        }
    }
}

TEST(TransportSliders, GrooveWellAndItsInnerLightAreTheSliderRoles) {
    const gui::Rect groove = gui::Rect::ltrb(20, 50, 220, 66);
    const auto shapes = painted([&](gui::Painter& p) { draw_slider_groove(p, groove); });
    bool well = false, light = false;
    for (const auto& s : shapes) {
        // A match on the well sticks once found, but the light is overwritten by each segment
        // starting at y 65, one point above the groove's bottom, so the last such line decides.
        if (const auto* r = std::get_if<gui::shape::Rect>(&s.shape.v); r && r->rect == groove)
            well = well || r->fill == gui::Color::hex(0x060A10);
        if (const auto* l = std::get_if<gui::shape::LineSegment>(&s.shape.v); l && l->a.y == groove.bottom() - 1)
            light = l->stroke.color == gui::Color::unmultiplied(0x32, 0x3D, 0x4C, 80);
    }
    EXPECT_TRUE(well) << "the well is the palette's slider well";
    EXPECT_TRUE(light) << "the inner bottom light is the LCD highlight line";
}

TEST(TransportDisplay, ItsHighlightLinesAreTheLcdHighlightLine) {
    quova_app_shell::ShellState s;
    gui::Harness h{theme::font_definitions(), {400, 200}};
    h.set_body(
        [&](gui::Context& ctx) { gui::CentralPanel().show(ctx, [&](gui::Ui& ui) { control_lcd(ui, s, true); }); });
    std::size_t lcd_lines = 0, white_lines = 0;
    for (const auto& shape : h.run().shapes) {
        if (const auto* l = std::get_if<gui::shape::LineSegment>(&shape.shape.v)) {
            // The same colour is used at two strengths, alpha 90 and alpha 50, and both count
            // towards the total of three.
            lcd_lines += l->stroke.color == gui::Color::unmultiplied(0x32, 0x3D, 0x4C, 90) ||
                         l->stroke.color == gui::Color::unmultiplied(0x32, 0x3D, 0x4C, 50);
            // White at those same strengths must not appear, since it would ignore the palette.
            white_lines +=
                l->stroke.color == gui::Color::white_alpha(90) || l->stroke.color == gui::Color::white_alpha(50);
        }
    }
    EXPECT_EQ(lcd_lines, 3u) << "the bottom edge and the two separators";
    EXPECT_EQ(white_lines, 0u);
}

// From the second frame on, the display's centre sits on the bar's centre while the right-hand group still fits;
// in a narrow window it keeps its natural place.
TEST(TransportBar, TheDisplayIsCentredWhereTheRightHandGroupStillFits) {
    for (const float width : {1600.0f, 900.0f}) {
        SCOPED_TRACE(width);
        quova_app_shell::ShellState s;
        PlayingOutput audio;
        const auto tree = quova_app_shell::panels::default_tree();
        quova_app_shell::NativeShellAction actions;
        gui::Harness h{theme::font_definitions(), {width, 200}};
        h.set_body([&](gui::Context& ctx) {
            gui::CentralPanel().show(ctx, [&](gui::Ui& ui) {
                top_bar(ui, s, audio, quova_app_shell::panels::panel_visibility(tree), {}, tree, actions);
            });
        });
        // The display is recognised only by its size of 258 by 48. Changing that size makes this
        // return nothing, and the assertion below stops the test.
        const auto display_centre = [&](const gui::FullOutput& out) -> std::optional<float> {
            for (const auto& shape : out.shapes)
                if (const auto* r = std::get_if<gui::shape::Rect>(&shape.shape.v);
                    r && r->rect.width() == 258 && r->rect.height() == 48)
                    return r->rect.center().x;
            return std::nullopt;
        };
        // Each run(1) advances a single frame, which keeps the layout before centring apart from
        // the one after it.
        const auto first = display_centre(h.run(1));
        const auto later = display_centre(h.run(1));
        ASSERT_TRUE(first && later);
        // The limit of 1200 only separates the two widths tried here, 1600 and 900; it is not the
        // width at which the bar stops centring.
        if (width > 1200) {
            EXPECT_NEAR(*later, width / 2, 0.5f) << "uncentred at first: " << *first;
        } else {
            EXPECT_FLOAT_EQ(*later, *first) << "no room to move right";
        }
    }
}

TEST(TransportBar, MeterWellsAndTheSeekBarTakeTheirPaletteRoles) {
    quova_app_shell::ShellState s;
    PlayingOutput audio;
    const auto tree = quova_app_shell::panels::default_tree();
    quova_app_shell::NativeShellAction actions;
    gui::Harness h{theme::font_definitions(), {1600, 200}};
    h.set_body([&](gui::Context& ctx) {
        gui::CentralPanel().show(ctx, [&](gui::Ui& ui) {
            top_bar(ui, s, audio, quova_app_shell::panels::panel_visibility(tree), {}, tree, actions);
        });
    });
    std::size_t fills = 0, outlines = 0, seek_washes = 0;
    for (const auto& shape : h.run().shapes) {
        const auto* r = std::get_if<gui::shape::Rect>(&shape.shape.v);
        if (r == nullptr)
            continue;
        // Counted before the size filter, because the wash does not have the size of a meter well
        // and would be skipped after it.
        seek_washes += r->fill == gui::Color::unmultiplied(0x7D, 0xD3, 0xFC, 14);
        if (r->rect.width() != 72 || r->rect.height() != 7)
            continue;
        fills += r->fill == gui::Color::hex(0x060A10);
        outlines += r->stroke.color == gui::Color::hex(0x223047);
    }
    EXPECT_EQ(fills, 2u) << "one well for each side";
    EXPECT_EQ(outlines, 2u);
    EXPECT_EQ(seek_washes, 1u) << "the seek bar's wash is the accent";
}

// A click on the tempo starts typing with the caret after the tempo shown: two backspaces and a new number set
// the playback tempo once Enter is pressed.
TEST(TransportDisplay, ClickingTheTempoTypesANewOneAfterTheShownValue) {
    quova_app_shell::ShellState s;
    // A tempo of two digits is what makes two backspaces empty the field. With one digit left
    // over, the draft would read 8120 and fall outside the accepted range.
    s.score_tempo_bpm = 84;
    gui::Harness h{theme::font_definitions(), {400, 200}};
    h.set_body(
        [&](gui::Context& ctx) { gui::CentralPanel().show(ctx, [&](gui::Ui& ui) { control_lcd(ui, s, true); }); });
    std::optional<gui::Rect> display;
    for (const auto& shape : h.run().shapes)
        if (const auto* r = std::get_if<gui::shape::Rect>(&shape.shape.v);
            r && r->rect.width() == 258 && r->rect.height() == 48)
            display = r->rect;
    ASSERT_TRUE(display);
    // The display is found by its size first, so the click can be given as an offset from its left
    // edge, 163 points in, where the tempo is shown.
    h.click_at({display->left() + 163, display->center().y});
    // The click has to be handled in a frame of its own, so that the tempo is being edited before
    // the keys arrive.
    h.run();
    h.key(gui::Key::Backspace);
    h.key(gui::Key::Backspace);
    h.type_text("120");
    h.run();
    h.key(gui::Key::Enter);
    h.run();
    EXPECT_EQ(s.tempo_override_bpm, 120u);
    // One step in all: typing the digits leaves the generation alone, and only Enter commits the
    // new tempo.
    EXPECT_EQ(s.tempo_generation, 1u);
}

}  // namespace
