/*
 * Runs draw_studio_canvas in a GUI harness and checks how it answers wheel, zoom, clicks, playback
 * and error notices. Each frame reads the shell state, lanes and messages held by CanvasFixture
 * and writes scroll, scale and follow state back to the shell. Tests change those fields or send
 * input, run frames, then read the view, the text drawn or the seeks that SeekingAudio recorded.
 * In tests that send input or measure the view, an initial run comes first, because layout and
 * viewport width exist only after drawing.
 */
#include "quova/app/views/studio/studio_canvas.h"

#include <gtest/gtest.h>

#include <functional>

#include "grid_fixture.h"
#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/shell/projection.h"
#include "quova/app/support/palettes.h"

namespace quova_app_views_studio {
namespace {

/// Remembers where the canvas asked to seek.
struct SeekingAudio : quova_app_shell::NoAudioOutput {
    SeekingAudio() : NoAudioOutput("test") {}
    std::vector<double> seeks;
    bool seek_beats(double beats) override {
        seeks.push_back(beats);
        return true;
    }
};

/// A canvas of 100 measures, each 100 pixels wide and four quarters long, with `lane_count` lanes 200 high.
struct CanvasFixture {
    quova_app_shell::ShellState shell = quova_app_shell::from_part_rows(std::vector<quova_app_shell::PartRow>(1), 1);
    SeekingAudio audio;
    LaneViewState lanes;
    bool with_lanes = true;
    std::optional<std::string_view> notice;
    std::optional<std::string_view> refusal;
    gui::Harness harness{quova_app_support::theme::font_definitions(), {800, 600}};

    explicit CanvasFixture(std::size_t lane_count = 0) {
        lanes.grid = grid_of(100);
        for (std::size_t i = 0; i < lane_count; ++i) {
            lanes.lanes.push_back(LaneTextures{.key = "P" + std::to_string(i + 1), .content_height = 200});
        }
        // The body reads the fixture's members afresh in every frame, so a test can change them
        // between runs. It captures this, so the fixture must not be moved or copied.
        harness.set_body([this](gui::Context& ctx) {
            gui::CentralPanel().show(ctx, [&](gui::Ui& ui) {
                draw_studio_canvas(ui, shell, audio, with_lanes ? &lanes : nullptr, notice, false, refusal);
            });
        });
    }
    const quova_app_shell::StudioViewState& view() const { return shell.studio_view; }
};

// A file that could not be opened is named over the ruler, with what is wrong with it, and the whole sentence stays
// within the pane however long it is.
TEST(StudioCanvas, ARefusedFileIsToldWithinThePane) {
    const std::string refusal =
        "Concerto for Two Violins and Strings in D minor, first movement.musicxml: could not "
        "read file: invalid utf-8 sequence at byte 0 of the text";
    CanvasFixture f(1);
    // The fixture holds a view of this string, not a copy, so the string is declared first and
    // outlives it.
    f.refusal = refusal;
    const gui::shape::Text* drawn = nullptr;
    // Shapes can be nested in lists, so the search calls itself for each entry. A lambda has no
    // name to call, hence the std::function.
    std::function<void(const gui::Shape&)> find = [&](const gui::Shape& shape) {
        if (const auto* text = std::get_if<gui::shape::Text>(&shape.v); text && text->layout->text() == refusal) {
            drawn = text;
        } else if (const auto* list = std::get_if<gui::ShapeList>(&shape.v)) {
            for (const auto& s : *list) {
                find(s);
            }
        }
    };
    // The pointer kept in drawn refers to a shape inside this output, so no further frame is drawn
    // before the last check.
    const auto& output = f.harness.step();
    for (const auto& clipped : output.shapes) {
        find(clipped.shape);
    }
    ASSERT_NE(drawn, nullptr);
    EXPECT_GE(drawn->pos.x, 0.0f);
    EXPECT_LE(drawn->pos.x + drawn->layout->size().x, 800.0f);
}

TEST(StudioCanvas, WheelRoutesByItsLargerAxisAndPansWhenThePartsFit) {
    struct Case {
        const char* what;
        std::size_t lanes;
        gui::Vec2 delta;
        float scroll_x, vertical;
    };
    // Four lanes of 200 overflow the 562-pixel body; one fits it.
    const Case cases[] = {
        {"equal axes scroll vertically", 4, {-30, -30}, 0, 30},
        {"a wider horizontal delta pans", 4, {-40, -10}, 40, 0},
        {"a vertical wheel over fitting parts pans", 1, {0, -50}, 50, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CanvasFixture f(c.lanes);
        f.harness.run();
        f.harness.scroll({400, 300}, c.delta);
        f.harness.run();
        EXPECT_FLOAT_EQ(f.view().scroll_x, c.scroll_x);
        EXPECT_FLOAT_EQ(f.view().vertical_scroll_px, c.vertical);
    }
}

TEST(StudioCanvas, ZoomStopsAtItsBoundsAndAnchorsThePositionUnderThePointer) {
    CanvasFixture f(1);
    f.harness.run();
    // The range from 12 to 384 is a factor of 32, or five doublings. Eight steps therefore reach
    // either bound from any scale within it, and the extra steps show that the scale stays there.
    for (const auto& [factor, bound] : {std::pair{2.0f, 384.0f}, std::pair{0.5f, 12.0f}}) {
        for (int i = 0; i < 8; ++i) {
            f.harness.move_pointer({300, 300});
            f.harness.push(gui::event::Zoom{factor});
            f.harness.run();
        }
        EXPECT_FLOAT_EQ(f.view().scale, bound);
        EXPECT_TRUE(f.view().scroll_anchor);  // the lanes of the new scale keep the pointer's position in place
    }
}

TEST(StudioCanvas, AScoreNarrowerThanTheViewNeverScrolls) {
    CanvasFixture f(1);
    f.lanes.grid = grid_of(3);  // 300 pixels in an 800-pixel canvas
    // This offset is already out of range for the narrow score, so the first run has to bring it
    // back to 0.
    f.shell.studio_view.scroll_x = 250;
    f.shell.transport = quova_app_shell::Transport::Playing;
    // Quarter 11 lies at 275 pixels. Following the playhead with its usual lead-in would scroll to
    // about 195, and that too must be held at 0.
    f.shell.playhead_beats = 11;
    f.harness.run();
    EXPECT_EQ(f.view().scroll_x, 0.0f);
    f.harness.scroll({400, 300}, {-200, 0});
    f.harness.run();
    EXPECT_EQ(f.view().scroll_x, 0.0f);
}

TEST(StudioCanvas, OnlyAPanOfMoreThanHalfAPixelPausesFollowing) {
    for (const auto& [delta, suspends] : {std::pair{0.4f, false}, std::pair{0.6f, true}}) {
        CanvasFixture f(1);
        // A positive delta pans back toward the start, so the view begins at 100 to have room to
        // move.
        f.shell.studio_view.scroll_x = 100;
        f.harness.run();
        f.harness.scroll({400, 300}, {delta, 0});
        f.harness.run();
        EXPECT_EQ(f.shell.studio_follow_suspended, suspends) << delta;
    }
}

TEST(StudioCanvas, PlaybackPagesThePlayheadInUntilTheUserScrollsAndAClickResumes) {
    CanvasFixture f(1);
    f.shell.transport = quova_app_shell::Transport::Playing;
    f.harness.run();
    const float width = f.view().viewport_width_px;
    // The scroll offset that puts a beat one tenth of the view's width in from the left edge.
    const auto lead_in = [&](double beats) {
        return static_cast<float>(f.lanes.grid.qstamp_to_x(beats)) - 0.1f * width;
    };
    // Beat 100 is the start of the 26th measure, at 2500 pixels, so the view scrolls to 2500 less
    // a tenth of its width.
    f.shell.playhead_beats = 100;  // measure 26, far beyond the right edge
    f.harness.run();
    EXPECT_FLOAT_EQ(f.view().scroll_x, lead_in(100));
    f.shell.studio_follow_suspended = true;
    // The playhead moves on to 5000 pixels, but while following is suspended the view has to stay
    // where it was.
    f.shell.playhead_beats = 200;
    f.harness.run();
    EXPECT_FLOAT_EQ(f.view().scroll_x, lead_in(100));
    f.harness.click_at({400, 300});
    f.harness.run();
    EXPECT_FALSE(f.shell.studio_follow_suspended);
    ASSERT_EQ(f.audio.seeks.size(), 1u);
    f.harness.run();
    EXPECT_FLOAT_EQ(f.view().scroll_x, lead_in(200));
}

TEST(StudioCanvas, AStoppedWorkerIsExplainedWhereTheLanesWouldBe) {
    constexpr std::string_view kStopped = "Lane engraving is unavailable because its background worker stopped.";
    for (const bool with_lanes : {true, false}) {
        CanvasFixture f(1);
        f.with_lanes = with_lanes;
        f.notice = kStopped;
        f.harness.run();
        EXPECT_TRUE(f.harness.find(kStopped)) << with_lanes;
        f.notice.reset();
        f.harness.run();
        EXPECT_FALSE(f.harness.find(kStopped)) << with_lanes;
    }
}

TEST(StudioCanvas, AMeasureRevealBringsItsColumnInAndPausesFollowing) {
    CanvasFixture f(1);
    f.harness.run();
    // Measure indices start at 0 and columns are 100 wide, so index 50 begins at 5000 pixels. The
    // request is cleared once it is met; otherwise it would pull the view back on every frame.
    f.shell.studio_view.pending_measure_reveal = 50;
    f.harness.run();
    const float width = f.shell.studio_view.viewport_width_px;
    EXPECT_FLOAT_EQ(f.shell.studio_view.scroll_x, 5000 - 0.1f * width);
    EXPECT_FALSE(f.shell.studio_view.pending_measure_reveal);
    EXPECT_TRUE(f.shell.studio_follow_suspended);
}

TEST(StudioCanvas, WhenEveryLaneFailedTheDetailsCanBeCopied) {
    CanvasFixture f;
    f.lanes.errors = {{"P1", "layout failed"}, {"P2", "no staff"}};
    f.harness.run();
    ASSERT_TRUE(f.harness.find("2 lanes failed"));
    const auto copy = f.harness.find("Copy details");
    ASSERT_TRUE(copy);
    f.harness.click_at(copy->rect.center());
    // A single step is used because the copied text belongs to the output of the frame that
    // handles the click. Errors are joined one to a line, with no line break at the end.
    EXPECT_EQ(f.harness.step().platform.copied_text, std::optional<std::string>("P1: layout failed\nP2: no staff"));
}

}  // namespace
}  // namespace quova_app_views_studio
