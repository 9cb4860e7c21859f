/*
 * Checks the path from MusicXML text to a drawn page and the cursor that follows playback on it. A
 * request key names the score revision, options, page and palette, and the engraver answers with a
 * rendered page, a failure or a cancellation. It keeps its layout between calls, so requests that
 * differ only in page, sharpness or palette are drawn from the same one. Each rendered page also
 * carries a track of cursor spans, glowing note rectangles and page anchors, which the playback
 * functions search by time.
 */
#include "quova/render/page_engraver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace quova_render {
namespace {

/// A one-part score of `measures` bars of four quarter notes; `octave_of` gives each bar's octave, from 1.
std::shared_ptr<const std::string> scale_tune(int measures, const std::function<int(int)>& octave_of = {}) {
    std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="4.0"><part-list><score-part id="P1"><part-name>Flute</part-name></score-part></part-list>
<part id="P1">)";
    const char* steps[] = {"C", "D", "E", "F", "G", "A", "B"};
    for (int m = 1; m <= measures; ++m) {
        text += "<measure number=\"" + std::to_string(m) + "\">";
        // Key, meter, clef and divisions stay in force in MusicXML until changed, so the first bar
        // alone states them. With one division per quarter, a duration of 1 is a quarter note.
        if (m == 1) {
            text +=
                "<attributes><divisions>1</divisions><key><fifths>0</fifths></key><time><beats>4</beats>"
                "<beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>";
        }
        for (int n = 0; n < 4; ++n) {
            // Each bar starts one letter later than the bar before: bar 1 is D E F G, bar 2 is E F
            // G A. The octave is fixed within a bar, so a step from B to C drops instead of
            // rising.
            text += std::string("<note><pitch><step>") + steps[(m + n) % 7] + "</step><octave>" +
                    std::to_string(octave_of ? octave_of(m) : 5) +
                    "</octave></pitch><duration>1</duration><type>quarter</type></note>";
        }
        text += "</measure>";
    }
    text += "</part></score-partwise>";
    return std::make_shared<const std::string>(std::move(text));
}

const CancelProbe kNeverCancelled = [] { return false; };

// The reference points into the page, so the page must stay alive while it is used; a temporary
// lasts to the end of its full expression. A page that holds a mesh yields the shared empty image.
const stavel_paint::RgbaImage& pixels(const RenderedPage& page) {
    static const stavel_paint::RgbaImage none;
    const auto* image = std::get_if<stavel_paint::RgbaImage>(&page.product);
    return image ? *image : none;
}

// A failure is recorded with its message but does not stop the test, which goes on with a blank
// page. A cancelled outcome gives the same blank page without a message. The outcome is taken by
// value so that the page can be moved out.
RenderedPage rendered(PageRenderOutcome outcome) {
    if (const auto* failed = std::get_if<PageFailed>(&outcome)) {
        ADD_FAILURE() << failed->message;
    }
    auto* page = std::get_if<RenderedPage>(&outcome);
    return page ? std::move(*page) : RenderedPage{};
}

TEST(PageEngraver, EngravesAPortraitPageOnThePalettePaper) {
    PageEngraver engraver;
    // After the revision and the options come the page index, counted from 0, and the palette. The
    // page number in the answer counts from 1.
    PageRequestKey key{1, 1, {}, 0, 0};
    const auto page = rendered(engraver.render_page(scale_tune(8), key, kNeverCancelled));
    EXPECT_EQ(page.page_count, 1u);
    EXPECT_EQ(page.page_number, 1u);
    EXPECT_EQ(pixels(page).width, 1280u);
    // Aspect is height divided by width, so portrait A4 is about 1.414 and landscape about 0.707.
    EXPECT_NEAR(page.aspect, 297.0 / 210.0, 0.01);
    ASSERT_EQ(pixels(page).pixels.size(), std::size_t{pixels(page).width} * pixels(page).height * 4);
    // The top-left corner is margin: cream paper of the dark palettes.
    EXPECT_EQ(pixels(page).pixels[0], 255);
    EXPECT_EQ(pixels(page).pixels[1], 247);
    EXPECT_EQ(pixels(page).pixels[2], 232);
    // Somewhere there is ink.
    bool ink = false;
    // Pixels are four bytes each, red first and alpha last, so the step is 4. A red value below 64
    // at full alpha cannot be the cream paper.
    for (std::size_t i = 0; i < pixels(page).pixels.size() && !ink; i += 4) {
        ink = pixels(page).pixels[i] < 64 && pixels(page).pixels[i + 3] == 255;
    }
    EXPECT_TRUE(ink);
}

TEST(PageEngraver, LandscapePaperGivesAWidePage) {
    PageEngraver engraver;
    PageRequestKey key{1, 1, {}, 0, 0};
    key.options.paper_width = 2970;
    key.options.paper_height = 2100;
    const auto page = rendered(engraver.render_page(scale_tune(8), key, kNeverCancelled));
    // The page keeps the paper's shape.
    EXPECT_NEAR(page.aspect, 210.0 / 297.0, 0.01);
}

TEST(PageEngraver, PageTurnsAndSharpnessReuseTheLayout) {
    PageEngraver engraver;
    // The tune must be long enough to fill more than one page, or there would be no page to turn
    // to.
    const auto tune = scale_tune(120);
    PageRequestKey key{7, 3, {}, 0, 0};
    const auto first = rendered(engraver.render_page(tune, key, kNeverCancelled));
    ASSERT_GT(first.page_count, 1u);
    key.page_index = 1;
    EXPECT_EQ(rendered(engraver.render_page(tune, key, kNeverCancelled)).page_number, 2u);
    // Sharpness is a percentage of the normal 1280 pixel width, so 50 gives 640.
    key.options.scale = 50;
    EXPECT_EQ(pixels(rendered(engraver.render_page(tune, key, kNeverCancelled))).width, 640u);
    key.palette = 4;
    // This palette's paper has 255 in green where the cream has 247, which proves the page was
    // drawn again in the new colours.
    EXPECT_EQ(pixels(rendered(engraver.render_page(tune, key, kNeverCancelled))).pixels[1], 255);
    // Four renders so far, with a new page, sharpness and palette among them, have needed one
    // layout.
    EXPECT_EQ(engraver.layouts_made(), 1u);

    key.options.layout_scale = 125;  // notation size changes pagination
    (void)rendered(engraver.render_page(tune, key, kNeverCancelled));
    key.revision = 4;  // another revision is another text
    (void)rendered(engraver.render_page(tune, key, kNeverCancelled));
    // The notation size and the revision each forced a new layout: 1 + 1 + 1 = 3. The text passed
    // in was the same throughout, so it is the key that decides, and a caller with new text must
    // change the revision.
    EXPECT_EQ(engraver.layouts_made(), 3u);
}

TEST(PageEngraver, GpuPageIsAMeshOfTheSamePage) {
    PageEngraver engraver;
    // The last field asks for a mesh in place of an image.
    PageRequestKey key{1, 1, {}, 0, 0, true};
    const auto page = rendered(engraver.render_page(scale_tune(8), key, kNeverCancelled));
    const auto* mesh = std::get_if<GpuMesh>(&page.product);
    ASSERT_TRUE(mesh);
    // The mesh keeps the pixel width an image of this page would have, so both can be placed
    // alike.
    EXPECT_EQ(mesh->width, 1280u);
    EXPECT_NEAR(page.aspect, 297.0 / 210.0, 0.01);
    EXPECT_FALSE(mesh->mesh.indices.empty());
    // The paper is the first path: the palette's cream, opaque.
    EXPECT_NEAR(mesh->mesh.vertices.front().color[2], 232 / 255.0f, 1e-6);
    EXPECT_EQ(mesh->mesh.vertices.front().color[3], 1.0f);
}

TEST(PageEngraver, PageBeyondTheLastGivesTheLast) {
    PageEngraver engraver;
    // Index 40 is far beyond four bars of music, and the request is answered with the last page
    // instead of a failure.
    PageRequestKey key{1, 1, {}, 40, 0};
    const auto page = rendered(engraver.render_page(scale_tune(4), key, kNeverCancelled));
    EXPECT_EQ(page.page_number, page.page_count);
}

TEST(PageEngraver, FailuresAndCancellationAreAnswers) {
    PageEngraver engraver;
    PageRequestKey key{1, 1, {}, 0, 0};
    // Text cut off inside a tag fails in the XML parser, and the message says so with a fixed
    // prefix.
    const auto broken =
        engraver.render_page(std::make_shared<const std::string>("<score-partwise"), key, kNeverCancelled);
    ASSERT_TRUE(std::holds_alternative<PageFailed>(broken));
    EXPECT_TRUE(std::get<PageFailed>(broken).message.starts_with("XML parse error: "));

    // This text is well-formed XML, so it passes the parser and fails only because the score has
    // no parts.
    const auto empty = engraver.render_page(
        std::make_shared<const std::string>("<score-partwise><part-list/></score-partwise>"), key, kNeverCancelled);
    ASSERT_TRUE(std::holds_alternative<PageFailed>(empty));
    EXPECT_EQ(std::get<PageFailed>(empty).message, "score contains no parts");

    int checks = 0;
    // The probe answers false twice and true from the third call on. The engraver must therefore
    // ask at least three times during even a short render, and must give up when told to.
    const auto cancelled = engraver.render_page(scale_tune(4), key, [&checks] { return ++checks > 2; });
    EXPECT_TRUE(std::holds_alternative<PageCancelled>(cancelled));
}

}  // namespace
}  // namespace quova_render

namespace quova_render {
namespace {

TEST(CursorTrack, EveryOnsetOfThePageGlowsAndEveryPageHasAnAnchor) {
    PageEngraver engraver;
    const auto tune = scale_tune(160);
    // Index 1 asks for the second page, so the track can be checked against a page that does not
    // begin at time 0.
    PageRequestKey key{1, 1, {}, 1, 0};
    const auto page = rendered(engraver.render_page(tune, key, kNeverCancelled));
    ASSERT_GT(page.page_count, 2u);
    const auto& track = page.track;
    ASSERT_FALSE(track.cursor_frames.empty());
    EXPECT_EQ(track.cursor_frames.size(), track.glow_frames.size());
    // Page anchors: one per page, in order, the first at the first note.
    ASSERT_EQ(track.page_anchors.size(), page.page_count);
    EXPECT_EQ(track.page_anchors.front().time, 0.0);
    // The anchors cover the whole score although only one page was drawn.
    for (std::uint32_t i = 0; i < page.page_count; ++i) {
        EXPECT_EQ(track.page_anchors[i].page_index, i);
    }
    // The page's onsets start after the first page's and lie on the page.
    EXPECT_GE(track.cursor_frames.front().time, track.page_anchors[1].time);
    for (const auto& frame : track.glow_frames) {
        // The tune has one part and no chords, so each onset lights exactly one rectangle. Its
        // coordinates are fractions of the page, which is why they must lie between 0 and 1.
        ASSERT_EQ(frame.rects.size(), 1u);
        const auto& r = frame.rects.front();
        EXPECT_TRUE(r.x > 0 && r.x + r.width < 1 && r.y > 0 && r.y + r.height < 1);
    }
    for (const auto& frame : track.cursor_frames) {
        EXPECT_LT(frame.top, frame.bottom);
    }
    // Half a beat after the second page's anchor is still on that page. A time before the start
    // gives the first page.
    EXPECT_EQ(playback_page(track.page_anchors, track.page_anchors[1].time + 0.5), 1u);
    EXPECT_EQ(playback_page(track.page_anchors, -3.0), 0u);
}

// The cursor spans the system a note stands in, even where the next system's high notes reach up into the height of
// the system above, whose low notes stand elsewhere along the line.
TEST(CursorTrack, TheCursorSpansTheSystemOfItsNotes) {
    PageEngraver engraver;
    const PageRequestKey key{1, 1, {}, 0, 0};
    // The bars' onsets, four a bar, at which each system starts: where the cursor's span changes.
    const auto system_starts = [](const CursorTrack& track) {
        std::vector<int> starts;
        // Times count quarters, so an onset at 16 is in bar 16 / 4 + 1 = 5. The first system is
        // not in the list, as nothing changes before it: the first entry is the bar that opens the
        // second system.
        for (std::size_t i = 1; i < track.cursor_frames.size(); ++i) {
            if (track.cursor_frames[i].top != track.cursor_frames[i - 1].top) {
                starts.push_back(static_cast<int>(track.cursor_frames[i].time) / 4 + 1);
            }
        }
        return starts;
    };
    const auto plain = rendered(engraver.render_page(scale_tune(24), key, kNeverCancelled));
    const auto starts = system_starts(plain.track);
    // Two changes are needed, because the second system ends one bar before the second change.
    ASSERT_GE(starts.size(), 2u);
    // The first bar low under the first system, the last bar of the second system high over it.
    const int low = 1;
    const int high = starts[1] - 1;
    const auto page = rendered(engraver.render_page(
        scale_tune(24, [&](int m) { return m == low ? 2 : (m == high ? 7 : 5); }), key, kNeverCancelled));
    // The breaks have to fall in the same bars as in the plain tune, or the two altered bars would
    // no longer stand at the edges of the systems they were chosen for.
    EXPECT_EQ(system_starts(page.track), starts);
    for (const auto& frame : page.track.cursor_frames) {
        const int bar = static_cast<int>(frame.time) / 4 + 1;
        if (bar >= starts[0] && bar < starts[1]) {
            // Each bar has four frames, so index 4 * (starts[0] - 1) is the first frame of the
            // second system. All its bars, the high one included, must share that top.
            EXPECT_EQ(frame.top, page.track.cursor_frames[4 * (starts[0] - 1)].top) << "bar " << bar;
        }
    }
}

TEST(CursorTrack, PlaybackPositionPicksTheLastOnsetAtOrBeforeIt) {
    CursorTrack track;
    track.cursor_frames = {{1.0, 0.1f, 0.2f}, {2.0, 0.3f, 0.4f}};
    track.glow_frames = {{{{0.1f, 0.1f, 0.01f, 0.01f}}, 1.0}, {{{0.2f, 0.3f, 0.01f, 0.01f}}, 2.0}};
    // Positions before the first onset, and NaN, take the first frame, and 1.99 still belongs to
    // the onset at 1.0. Past the end the last frame stays.
    const std::pair<double, float> cases[] = {{0.0, 0.1f},  {NAN, 0.1f}, {1.0, 0.1f},
                                              {1.99, 0.1f}, {2.0, 0.3f}, {50.0, 0.3f}};
    for (const auto& [position, top] : cases) {
        const auto cursor = playback_cursor(track, position);
        ASSERT_TRUE(cursor);
        EXPECT_EQ(cursor->top, top) << position;
        // Each rectangle's y equals the top of its cursor frame, so this shows that both lists
        // were read at the same index.
        EXPECT_EQ(cursor->rects.front().y, top) << position;
    }
    // A track without frames has nothing to show, so the result is empty.
    EXPECT_FALSE(playback_cursor(CursorTrack{}, 1.0));
}

}  // namespace
}  // namespace quova_render
