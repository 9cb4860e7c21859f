/*
 * Checks what LanePainter draws for a whole lane, where the result depends on several elements, on
 * the scene and on the painted range. paint_lane() paints one fixture lane into a pixel buffer,
 * and the tests either probe the alpha at chosen points or compare two buffers that should be
 * equal or differ. Several tests fix the division of work between scene objects and placed
 * elements: when the scene has an object of a kind, the painter must not draw that kind again. The
 * rest cover the measure lists behind PaintWorkIndex, which decide in which measures an object is
 * offered for painting.
 */
#include "stavel/paint/paint/lane_painter.h"

#include <gtest/gtest.h>

#include "stavel/paint/support/layout_fixture.h"

namespace stavel_paint::paint {
namespace {

using namespace stavel_paint::testing;
using stavel_layout::collision::ObjectClass;
using stavel_model::identity::ComponentKind;
namespace kind = stavel_layout::placed::kind;
using stavel_model::music::NoteBase;

constexpr std::uint32_t kWidth = 300;
constexpr std::uint32_t kHeight = 200;
constexpr float kScale = 10.0f;

/// Paints the lane over [x_min, x_max] onto a transparent 300 × 200 canvas at 10 pixels a staff space.
std::vector<std::uint8_t> paint_lane(const stavel_layout::LayoutScore& layout, double x_min = 0.0, double x_max = 30.0,
                                     std::optional<std::uint32_t> measure = std::nullopt,
                                     const PaintWorkIndex* work = nullptr) {
    auto pixmap = draw::Pixmap::create(kWidth, kHeight);
    // The lane's top is the canvas origin in y, so the coordinates probed by the tests count from
    // there.
    draw::Canvas canvas(*pixmap, kScale, 0.0f, static_cast<float>(layout.lanes[0].top),
                        draw::Colour::from_rgba({0, 0, 0, 255}));
    LanePainter painter(layout, 0, shared_painter().font());
    // The work index and the measure have to be set before paint() runs; both are optional.
    if (work != nullptr) {
        painter.with_work(*work);
    }
    painter.measure = measure;
    painter.paint(canvas, x_min, x_max);
    return pixmap->premultiplied_rgba();
}

// Takes lane coordinates in staff spaces and reads one pixel by cutting off the fraction, so (5.0,
// 2.5) is pixel (50, 25). The position must not be negative, because it is converted to an
// unsigned number.
std::uint8_t alpha(const std::vector<std::uint8_t>& pixels, double x, double y) {
    return pixel(pixels, kWidth, static_cast<std::uint32_t>(x * kScale), static_cast<std::uint32_t>(y * kScale))[3];
}

placed::PlacedElement element(placed::PlacedKind k, double x, double y, std::uint8_t staff = 0) {
    return {std::move(k), 0, x, y, staff};
}

// The event and the chord get the same x, so notes made with equal event_x and voice share one
// stem.
kind::Note note(NoteBase duration, double event_x, bool stem_down = false) {
    kind::Note n;
    n.duration_type = duration;
    n.event_x = event_x;
    n.chord_x = event_x;
    n.stem_down = stem_down;
    return n;
}

TEST(LanePainter, DrawsStaffLinesOnlyWhenTheSceneHasNone) {
    LayoutFixture fixture;
    const auto plain = paint_lane(fixture.finish());
    // The staff's top line lies at y 2 from x 0 on.
    EXPECT_GT(alpha(plain, 5.0, 2.0), 100);
    // Halfway between the lines at 2 and 3 there must be no ink, which shows that the probe above
    // hit a line and not a filled area.
    EXPECT_EQ(alpha(plain, 5.0, 2.5), 0);

    LayoutFixture with_lines;
    with_lines.add(with_lines.synthetic(scene::SyntheticKind::StaffLines), ObjectClass::Staff, {0, 0, 1, 1},
                   Bounds{0, 0, 0, 0});
    EXPECT_EQ(alpha(paint_lane(with_lines.finish()), 5.0, 2.0), 0);
}

TEST(LanePainter, ANumberedGroupMarkInAnyLaneStopsDrawingGroups) {
    auto with_group = [](bool mark_in_other_lane) {
        LayoutFixture fixture;
        fixture.layout.lanes.push_back(fixture.layout.lanes[0]);
        // The second staff begins at 14, so the group ends at 14 + 4 = 18 and y 10 lies in the
        // empty space between the staves, where staff lines cannot disturb the probes.
        fixture.layout.lanes[1].staff_offsets = {14.0};
        stavel_layout::lanes::LayoutPartGroup group;
        group.group = 0;
        group.first_part = 0;
        group.last_part = 1;
        group.x = 1.0;
        group.top = 2.0;
        group.bottom = 18.0;
        group.symbol = stavel_model::score::GroupSymbol::Line;
        fixture.layout.part_groups.push_back(group);
        if (mark_in_other_lane) {
            // The mark carries group number 0 and is put into lane 1, although paint_lane paints
            // lane 0. The painter therefore has to look through the scene of the other lanes as
            // well.
            fixture.add(fixture.synthetic(scene::SyntheticKind::GroupSymbol, 0), ObjectClass::Other, {0, 0, 1, 1},
                        Bounds{0, 0, 0, 0}, 0, 1);
        }
        return paint_lane(fixture.finish());
    };
    // The line's right edge lies on the group's x, so its centre is half a thickness to the left.
    const double line_x = 1.0 - 0.5 * shared_painter().font().engraving_defaults().sub_bracket_thickness;
    EXPECT_GT(alpha(with_group(false), line_x, 10.0), 100);
    EXPECT_EQ(alpha(with_group(true), line_x, 10.0), 0);
    // The barline through the group at the end of the first measure, x 10.
    EXPECT_GT(alpha(with_group(false), 10.0, 10.0), 100);
}

TEST(LanePainter, GroupBarlinesReachAMeasureEndJustOutsideTheRange) {
    LayoutFixture fixture;
    stavel_layout::lanes::LayoutPartGroup group;
    group.first_part = 0;
    group.last_part = 0;
    group.x = -20.0;  // the symbol itself lies far outside
    group.top = 2.0;
    group.bottom = 6.0;
    fixture.layout.part_groups.push_back(group);
    const auto& layout = fixture.finish();
    // The measure ends at 10. With the range ending at 9.9 it is 0.1 outside and its barline is
    // still drawn; at 9.7 it is 0.3 outside and is left out.
    EXPECT_GT(alpha(paint_lane(layout, 0.0, 9.9), 10.0, 4.0), 100);
    EXPECT_EQ(alpha(paint_lane(layout, 0.0, 9.7), 10.0, 4.0), 0);
}

TEST(LanePainter, NestedBracketsAreThinner) {
    LayoutFixture fixture;
    // The staves are removed before the lane is copied below, so the copies have none either and
    // no staff line adds to the pixel counts.
    fixture.layout.lanes[0].staff_offsets = {};
    auto bracket = [](std::size_t number, std::size_t first, std::size_t last, double x) {
        stavel_layout::lanes::LayoutPartGroup g;
        g.group = number;
        g.first_part = first;
        g.last_part = last;
        g.x = x;
        g.top = 2.0;
        g.bottom = 14.0;
        g.barline = stavel_model::score::GroupBarline::No;
        g.symbol = stavel_model::score::GroupSymbol::Bracket;
        return g;
    };
    // The second bracket covers parts 0 to 1 within the first one's 0 to 2, and this is what makes
    // it nested.
    fixture.layout.part_groups = {bracket(0, 0, 2, 3.0), bracket(1, 0, 1, 8.0)};
    fixture.layout.lanes.resize(3, fixture.layout.lanes[0]);
    const auto pixels = paint_lane(fixture.finish());
    const auto& d = shared_painter().font().engraving_defaults();
    // If the font gave both brackets the same thickness, the comparison at the end could not tell
    // them apart.
    ASSERT_LT(d.sub_bracket_thickness, d.bracket_thickness);
    const auto& font = shared_painter().font();
    // The spine starts one width of the bracket's top glyph left of the group's x, so this width
    // is needed to find it.
    const double w = font.resolve_required_geometry("bracketTop").metrics.bounds().max_x -
                     font.resolve_required_geometry("bracketTop").metrics.bounds().min_x;
    // Count the inked pixels across each spine in the middle of the bracket.
    auto spine_pixels = [&](double left) {
        // The window runs from 2 pixels left of the spine to 11 right of it, in row 80, which is y
        // 8, midway between 2 and 14. Pixels at half coverage or less are not counted.
        int count = 0;
        for (int px = static_cast<int>(left * kScale) - 2; px < static_cast<int>(left * kScale) + 12; ++px) {
            count += pixel(pixels, kWidth, static_cast<std::uint32_t>(px), 80)[3] > 128 ? 1 : 0;
        }
        return count;
    };
    EXPECT_GT(spine_pixels(3.0 - w), spine_pixels(8.0 - w));
}

TEST(LanePainter, WorkIndexOffersPaintToEveryColumnItTouches) {
    LayoutFixture fixture(3);
    // Measures are 10 wide. This object runs from 9 to 11 across the border at 10, so it is listed
    // in measures 0 and 1 although its own measure is 0.
    fixture.add(fixture.source(ComponentKind::Notehead), ObjectClass::Notehead, {9, 0, 11, 1}, Bounds{9, 0, 11, 1}, 0);
    // Without a measure of its own this object is expected in all three lists, even though its
    // bounds lie in the first measure.
    fixture.add(fixture.source(ComponentKind::Notehead), ObjectClass::Notehead, {1, 0, 2, 1}, Bounds{1, 0, 2, 1},
                std::nullopt);
    fixture.add(fixture.source(ComponentKind::Notehead), ObjectClass::Notehead, {100, 0, 101, 1},
                Bounds{100, 0, 101, 1}, 2);
    const auto& layout = fixture.finish();
    const auto work = PaintWorkIndex::build(layout, shared_painter().font(), true);
    ASSERT_EQ(work.lanes.size(), 1u);
    const auto& lists = work.lanes[0].scene_by_measure;
    EXPECT_EQ(lists.items(0), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(lists.items(1), (std::vector<std::size_t>{0, 1}));
    // Bounds beyond every measure fall back to the object's own measure.
    EXPECT_EQ(lists.items(2), (std::vector<std::size_t>{1, 2}));
    // The mask has one bit for each object class in the lane's scene, and here there are noteheads
    // alone.
    EXPECT_EQ(work.lanes[0].scene_classes, 1u << static_cast<unsigned>(ObjectClass::Notehead));
}

TEST(LanePainter, PushesIntoMeasuresByBisectionWithEdgesIncluded) {
    LayoutFixture fixture(4);
    const auto& measures = fixture.layout.measures;
    struct Case {
        std::optional<std::pair<double, double>> range;
        std::optional<std::size_t> home;
        std::vector<std::size_t> in;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The four measures meet at 10, 20 and 30, so the point range 10 to 10 belongs to both 0 and
    // 1, and 12 to 35 reaches from 1 to 3. A range before the first measure goes to the home
    // measure, or nowhere without one. A reversed range, a NaN or no range at all cannot be
    // searched and lands in every measure, so nothing is lost; in the last case this holds even
    // with a home.
    for (const Case& c : {Case{{{10, 10}}, {}, {0, 1}}, Case{{{12, 35}}, {}, {1, 2, 3}}, Case{{{-5, -1}}, {2}, {2}},
                          Case{{{-5, -1}}, {}, {}}, Case{{{3, 1}}, {}, {0, 1, 2, 3}},
                          Case{{{nan, 1}}, {}, {0, 1, 2, 3}}, Case{{}, {1}, {0, 1, 2, 3}}}) {
        // Each case needs fresh lists, because pushing adds to what is there. The 7 is just the
        // item to find again.
        MeasureLists lists(measures.size());
        push_to_intersecting_measures(lists, measures, c.range, c.home, 7);
        std::vector<std::size_t> in;
        for (std::size_t m = 0; m < measures.size(); ++m) {
            if (!lists.items(m).empty()) {
                in.push_back(m);
            }
        }
        EXPECT_EQ(in, c.in);
    }
}

TEST(LanePainter, BarlineSegmentsArePixelAlignedAndOtherSegmentsStroked) {
    auto segment = [](ObjectClass c) {
        LayoutFixture fixture;
        fixture.layout.lanes[0].staff_offsets.clear();
        // The component is the same in both runs and the object class alone differs, so the class
        // must be what selects the way of drawing.
        fixture.add(fixture.source(ComponentKind::Barline), c, {2, 0, 2.1, 4},
                    scene::LineSegment{{2.0, 0.0}, {2.0, 4.0}, 0.1});
        return paint_lane(fixture.finish());
    };
    const auto barline = segment(ObjectClass::Barline);
    // The segment is 1 pixel wide and centred on pixel edge 20. Stroked as it is, it covers half
    // of pixels 19 and 20, as the stem below does; the barline is moved to fill pixel 20
    // completely and leave 19 empty.
    EXPECT_EQ(pixel(barline, kWidth, 20, 20)[3], 255);
    EXPECT_EQ(pixel(barline, kWidth, 19, 20)[3], 0);
    const auto stem = segment(ObjectClass::Stem);
    EXPECT_GT(pixel(stem, kWidth, 19, 20)[3], 0);
    EXPECT_LT(pixel(stem, kWidth, 20, 20)[3], 255);
}

/// Paints placed elements in a lane whose scene draws nothing, without staff lines.
std::vector<std::uint8_t> paint_elements(std::vector<placed::PlacedElement> elements, double x_min = 0.0,
                                         double x_max = 30.0) {
    LayoutFixture fixture;
    fixture.add(fixture.synthetic(scene::SyntheticKind::StaffLines), ObjectClass::Staff, {0, 0, 0, 0},
                Bounds{0, 0, 0, 0});
    return paint_lane(fixture.finish(std::move(elements)), x_min, x_max);
}

TEST(LanePainter, AChordsStemComesFromItsHalfNotesAndShorterOnly) {
    // Whole and half on one stem key draw as if the half stood alone beside a lone whole.
    const auto joined =
        paint_elements({element(note(NoteBase::Whole, 5), 5, 1), element(note(NoteBase::Half, 5), 5, 3)});
    auto whole = note(NoteBase::Whole, 5);
    // Another voice gives the whole note a stem key of its own, so the half note's stem is drawn
    // without it. Equal pixels then mean that the whole note does not lengthen the stem of a
    // chord.
    whole.voice = 1;
    const auto apart = paint_elements({element(whole, 5, 1), element(note(NoteBase::Half, 5), 5, 3)});
    EXPECT_EQ(joined, apart);
    // The shortest note of a chord decides the flags: an eighth with a sixteenth looks like two
    // sixteenths.
    EXPECT_EQ(
        paint_elements({element(note(NoteBase::Eighth, 5), 5, 2), element(note(NoteBase::Sixteenth, 5), 5, 3)}),
        paint_elements({element(note(NoteBase::Sixteenth, 5), 5, 2), element(note(NoteBase::Sixteenth, 5), 5, 3)}));
    // This guards the check above, which would also pass if eighths and sixteenths were drawn
    // alike.
    EXPECT_NE(
        paint_elements({element(note(NoteBase::Eighth, 5), 5, 2), element(note(NoteBase::Eighth, 5), 5, 3)}),
        paint_elements({element(note(NoteBase::Sixteenth, 5), 5, 2), element(note(NoteBase::Sixteenth, 5), 5, 3)}));
}

TEST(LanePainter, ADownStemRunsFromTheTopHeadToBelowTheBottomHead) {
    const auto pixels = paint_elements(
        {element(note(NoteBase::Quarter, 5, true), 5, 3), element(note(NoteBase::Quarter, 5, true), 5, 5)});
    const auto& font = shared_painter().font();
    // A down stem hangs from the font's stemDownNW anchor at its left edge, so its centre is half
    // a thickness further right. The font must have this anchor, as it is used without a check.
    const double stem_x =
        5 + font.glyph_anchor("noteheadBlack", "stemDownNW")->x + font.engraving_defaults().stem_thickness / 2;
    // Staff top 2: heads at 5 and 7, the stem from 5 to 10.5.
    EXPECT_GT(alpha(pixels, stem_x, 10.3), 100);
    EXPECT_EQ(alpha(pixels, stem_x, 10.7), 0);
    EXPECT_EQ(alpha(pixels, stem_x, 4.0), 0);
}

TEST(LanePainter, LyricsGetHyphensAndExtendersByTheirGaps) {
    using stavel_model::score::LyricExtend;
    using stavel_model::score::Syllabic;
    const auto& font = shared_painter().font();
    const auto& faces = font.faces();
    const double size = faces.text().units_per_em() * 1.8 / faces.text_cap_height();
    const auto head = font.resolve_required_geometry("noteheadBlack").metrics.bounds();
    const double w = faces.measure_text("la", size);
    // Two syllables "la" whose spans leave `gap` between them; the first ends at `end`.
    const double x1 = 2.0;
    // A syllable is centred on the notehead, so it ends half a head width plus half its own width
    // after x1.
    const double end = x1 + (head.max_x - head.min_x) / 2 + w / 2;
    auto pair = [&](double gap, Syllabic syllabic, LyricExtend extend) {
        kind::Lyric first;
        first.text = "la";
        first.syllabic = syllabic;
        first.extend = extend;
        kind::Lyric second;
        second.text = "la";
        // Both syllables have width w and are centred alike, so moving the second by w + gap
        // leaves exactly gap between them.
        return paint_elements({element(first, x1, 8), element(second, x1 + w + gap, 8)});
    };
    // A gap of 0.5 takes a hyphen within a word but no extender line.
    EXPECT_NE(pair(0.5, Syllabic::Begin, LyricExtend::None), pair(0.5, Syllabic::Single, LyricExtend::None));
    // The extender needs more room than the hyphen: at 0.5 a started line leaves the picture
    // unchanged.
    EXPECT_EQ(pair(0.5, Syllabic::End, LyricExtend::Start), pair(0.5, Syllabic::End, LyricExtend::None));
    // A gap of 0.8 takes both; the line runs 0.2 below the baseline (staff top 2 + 8) from 0.25 after the syllable.
    const auto both = pair(0.8, Syllabic::Middle, LyricExtend::Continue);
    // Taking away either the extender or the hyphen must change the picture, which shows that both
    // were drawn.
    EXPECT_NE(both, pair(0.8, Syllabic::Middle, LyricExtend::None));
    EXPECT_NE(both, pair(0.8, Syllabic::End, LyricExtend::Continue));
    const auto line = pair(3.0, Syllabic::End, LyricExtend::Start);
    // The point is 1.0 after the syllable, within the line that starts at 0.25, and at y 2 + 8 +
    // 0.2 = 10.2. An extender marked Stop draws nothing there.
    EXPECT_GT(alpha(line, end + 1.0, 10.2), 100);
    EXPECT_EQ(alpha(pair(3.0, Syllabic::End, LyricExtend::Stop), end + 1.0, 10.2), 0);
}

TEST(LanePainter, TupletsAreDrawnOnlyWhenTheSceneHasNone) {
    kind::Tuplet tuplet;
    tuplet.start_x = 2;
    tuplet.end_x = 12;
    tuplet.end_y = -1;
    tuplet.bracket = true;
    tuplet.above = true;
    auto lane = [&](bool scene_tuplets) {
        LayoutFixture fixture;
        fixture.add(fixture.synthetic(scene::SyntheticKind::StaffLines), ObjectClass::Staff, {0, 0, 0, 0},
                    Bounds{0, 0, 0, 0});
        if (scene_tuplets) {
            // The scene's tuplet lies at 40, outside the painted range that ends at 30. It still
            // turns off the placed one, so its presence in the scene counts and not its position.
            fixture.add(fixture.source(ComponentKind::Tuplet), ObjectClass::Tuplet, {40, 0, 41, 1}, Bounds{0, 0, 0, 0});
        }
        return paint_lane(fixture.finish({element(tuplet, 2, -1)}));
    };
    // Staff y -1 is absolute 1, and x 4 lies on the left half of the bracket, clear of its middle
    // at 7.
    EXPECT_GT(alpha(lane(false), 4.0, 1.0), 0);
    EXPECT_EQ(alpha(lane(true), 4.0, 1.0), 0);
}

TEST(LanePainter, MigratedKindsAreLeftToTheScene) {
    const std::span<const std::uint8_t> no_staves;
    // One entry per staff, each a set of component bits; here staff 0 has a rest in the scene.
    const std::vector<std::uint8_t> rests{static_cast<std::uint8_t>(StaffComponentBit::Rest)};
    const std::uint32_t noteheads = 1u << static_cast<unsigned>(ObjectClass::Notehead);
    EXPECT_TRUE(semantic_is_migrated_with(note(NoteBase::Quarter, 0), 0, 0, no_staves, noteheads, false, {}));
    EXPECT_FALSE(semantic_is_migrated_with(note(NoteBase::Quarter, 0), 0, 0, no_staves, 0, false, {}));
    // A tie counts as migrated even when the scene reports nothing at all.
    EXPECT_TRUE(semantic_is_migrated_with(kind::Tie{}, 0, 0, no_staves, 0, false, {}));
    EXPECT_TRUE(semantic_is_migrated_with(kind::Rest{}, 0, 0, rests, 0, false, {}));
    // Staff 1 has no entry in the list, which counts as not migrated.
    EXPECT_FALSE(semantic_is_migrated_with(kind::Rest{}, 1, 0, rests, 0, false, {}));
    EXPECT_TRUE(semantic_is_migrated_with(kind::Brace{}, 0, 0, no_staves, 0, true, {}));
    stavel_layout::lanes::LayoutPartGroup between;
    between.first_part = 1;
    between.last_part = 2;
    between.barline = stavel_model::score::GroupBarline::Mensurstrich;
    // The third argument is the part: 2 lies within the group's 1 to 2, whose Mensurstrich takes
    // over the barline, while part 0 lies outside and keeps its own.
    EXPECT_TRUE(semantic_is_migrated_with(kind::Barline{}, 0, 2, no_staves, 0, false, std::vector{between}));
    EXPECT_FALSE(semantic_is_migrated_with(kind::Barline{}, 0, 0, no_staves, 0, false, std::vector{between}));
}

}  // namespace
}  // namespace stavel_paint::paint
