#include "quova/app/views/page/page_canvas.h"

#include <gtest/gtest.h>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/support/palettes.h"

namespace quova_app_views_page {
namespace {

TEST(PageCanvas, FitZoomUsesThePaneAndAStandInAspectWithoutAPage) {
    PageCanvasState state;
    state.aspect = 0.5f;                                    // not used until there is a page
    EXPECT_FLOAT_EQ(page_zoom(state, {1048, 1462}), 1.0f);  // 1414 high at the stand-in aspect 1.414
    EXPECT_FLOAT_EQ(page_zoom(state, {40, 40}), 0.25f);     // narrower than the margins
    state.texture = gui::TextureId{};
    EXPECT_FLOAT_EQ(page_zoom(state, {2048, 548}), 1.0f);  // 500 / (1000 × 0.5)
    state.fit = PageFitMode::FitWidth;
    EXPECT_FLOAT_EQ(page_zoom(state, {548, 100}), 0.5f);
    state.fit = PageFitMode::Manual;
    state.manual_zoom = 9.0f;
    EXPECT_FLOAT_EQ(page_zoom(state, {548, 100}), 4.0f);
}

class PageCanvasTest : public testing::Test {
  protected:
    gui::Harness harness{quova_app_support::theme::font_definitions(), {800, 600}};
    quova_app_shell::ShellState shell;
    PageCanvasState state;
    quova_app_shell::SourceReveal reveal;

    void SetUp() override {
        state.texture = gui::TextureId{};
        state.fit = PageFitMode::Manual;
        state.manual_zoom = 1.0f;  // a page of 1000 × 1414 points in an 800 × 600 pane
        harness.set_body([this](gui::Context& ctx) {
            gui::CentralPanel().frame(gui::Frame::none()).show(ctx, [this](gui::Ui& ui) {
                draw_page_canvas(ui, shell, state, reveal);
            });
        });
    }
};

TEST_F(PageCanvasTest, WheelScrollsWithinThePageAndMarksItPickedByHand) {
    harness.scroll({400, 300}, {0, 40});  // towards the top, already there
    harness.step();
    EXPECT_EQ(shell.page_pan_y, 0.0f);
    EXPECT_TRUE(shell.page_user_scrolled);
    harness.scroll({400, 300}, {0, -5000});
    harness.step();
    EXPECT_NEAR(shell.page_pan_y, 1414.0f - 600.0f, 1.0f);
}

TEST_F(PageCanvasTest, PlayingNotesNearTheBottomAreBroughtIntoViewAsFarAsThePageGoes) {
    struct Case {
        PageFitMode fit;
        float top, bottom;  // of the playing systems, fractions of the page's height
        float pan;
    };
    for (const Case& c : {
             // Their middle (0.6 of 1414 points) moves to the pane's middle.
             Case{PageFitMode::Manual, 0.55f, 0.65f, 0.6f * 1414.0f - 300.0f},
             // Centring the last systems would pass the page's end: it stops with its bottom edge in view.
             Case{PageFitMode::Manual, 0.75f, 0.85f, 1414.0f - 600.0f},
             // A whole page in view needs no scrolling, however low the systems lie on it.
             Case{PageFitMode::FitPage, 0.9f, 0.98f, 0.0f},
         }) {
        state.fit = c.fit;
        shell.page_pan_y = 0;
        shell.reveal_cursor_once = true;
        state.cursor = quova_render::PlaybackCursor{{{0.1f, c.top, 0.02f, 0.02f}}, c.top, c.bottom};
        harness.step();
        EXPECT_NEAR(shell.page_pan_y, c.pan, 2.0f) << c.top;
        EXPECT_FALSE(shell.reveal_cursor_once);
    }
    state.fit = PageFitMode::Manual;

    shell.page_user_scrolled = true;  // a page moved by hand stays put
    shell.page_pan_y = 0;
    harness.step();
    EXPECT_EQ(shell.page_pan_y, 0.0f);
}

// What the frame painted: its texts, and whether the page's image is among its meshes.
struct Painted {
    std::vector<std::string> texts;
    bool page = false;
};
void collect(const gui::Shape& shape, gui::TextureId page, Painted& out) {
    if (const auto* text = std::get_if<gui::shape::Text>(&shape.v)) {
        out.texts.push_back(text->layout->text());
    } else if (const auto* mesh = std::get_if<std::shared_ptr<const gui::Mesh>>(&shape.v)) {
        out.page |= *mesh && (*mesh)->texture == page;
    } else if (const auto* list = std::get_if<gui::ShapeList>(&shape.v)) {
        for (const auto& s : *list)
            collect(s, page, out);
    }
}

// The text shape that paints `text`, if one does.
const gui::shape::Text* text_of(const gui::Shape& shape, const std::string& text) {
    if (const auto* drawn = std::get_if<gui::shape::Text>(&shape.v)) {
        return drawn->layout->text() == text ? drawn : nullptr;
    }
    if (const auto* list = std::get_if<gui::ShapeList>(&shape.v)) {
        for (const auto& s : *list) {
            if (const auto* found = text_of(s, text)) {
                return found;
            }
        }
    }
    return nullptr;
}

// The page of the score open before stays out of sight while the new score is engraved: the pane says that it
// is being engraved, or, when that failed, that the score is unavailable. An edit of the same score keeps its
// previous page in view meanwhile.
TEST_F(PageCanvasTest, APageOfThePreviousScoreIsNotShownForTheNewOne) {
    state.texture = gui::TextureId{gui::TextureId::Kind::User, 7};
    struct Case {
        bool previous_score, in_flight, has_error;
        bool page;
        std::string text;
    };
    for (const Case& c : {
             Case{true, true, false, false, "Engraving score…"},
             Case{true, false, true, false, "Score unavailable"},
             Case{false, true, false, true, "Engraving updated score…"},
             Case{false, false, true, true, "Score unavailable — showing previous page"},
         }) {
        state.previous_score = c.previous_score;
        state.in_flight = c.in_flight;
        state.has_error = c.has_error;
        Painted painted;
        for (const auto& clipped : harness.step().shapes)
            collect(clipped.shape, *state.texture, painted);
        EXPECT_EQ(painted.page, c.page) << c.text;
        EXPECT_NE(std::find(painted.texts.begin(), painted.texts.end(), c.text), painted.texts.end()) << c.text;
    }

    // A file that could not be opened is named, with what is wrong with it, over whatever the pane shows, and the
    // whole sentence stays within the pane however long it is.
    for (const std::string& refusal :
         {std::string("empty.musicxml: the file is empty; it holds no MusicXML score"),
          std::string("Concerto for Two Violins and Strings in D minor, first movement, as exported again.musicxml: "
                      "could not read file: invalid utf-8 sequence at byte 0 of the text")}) {
        state.refusal = refusal;
        const gui::shape::Text* drawn = nullptr;
        for (const auto& clipped : harness.step().shapes) {
            drawn = drawn ? drawn : text_of(clipped.shape, refusal);
        }
        ASSERT_NE(drawn, nullptr) << refusal;
        EXPECT_GE(drawn->pos.x, 0.0f) << refusal;
        EXPECT_LE(drawn->pos.x + drawn->layout->size().x, 800.0f) << refusal;
    }
}

TEST_F(PageCanvasTest, ARevealOfTheSourceGlowsAroundThePageUntilItFades) {
    for (const bool with_page : {true, false}) {
        if (!with_page) {
            state.texture.reset();
        }
        reveal.phase = quova_app_shell::SourceReveal::Phase::Pending;
        harness.step();
        EXPECT_EQ(reveal.phase, quova_app_shell::SourceReveal::Phase::Running) << with_page;
        harness.advance_time(2.3);  // the glow lasts 2.2 seconds
        harness.step();
        EXPECT_EQ(reveal.phase, quova_app_shell::SourceReveal::Phase::Idle) << with_page;
    }
}

}  // namespace
}  // namespace quova_app_views_page
