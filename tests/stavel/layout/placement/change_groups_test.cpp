// Clef, key and time changes placed before their columns, and each part's brace and barlines, from a few bars of
// MusicXML with the embedded font.
#include "stavel/layout/placement/change_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "../support/score_fixture.h"
#include "stavel/layout/placement/brace_glyph.h"
#include "stavel/layout/spacing/attribute_widths.h"

namespace stavel_layout::placed {
namespace {

using stavel_model::ratio::Ratio;
using testing::leland;
using testing::note;

// Measures 20 spaces wide, with columns at every quarter 4 spaces apart from 2 and their content ending at 18.
std::vector<LayoutMeasure> layout_of(std::size_t count) {
    // The x of a segment or an anchor counts from its measure's left edge, while x and
    // content_x_end count from the start of the system. The third quarter of the second measure
    // therefore stands at 20 + 10 = 30, and that measure's content ends at 38. The positions
    // expected in the tests below are sums of this kind.
    std::vector<LayoutMeasure> measures(count);
    for (std::size_t i = 0; i < count; ++i) {
        measures[i].x = 20.0 * static_cast<double>(i);
        measures[i].width = 20.0;
        measures[i].content_x_end = measures[i].x + 18.0;
        for (int q = 0; q < 4; ++q) {
            measures[i].segments.push_back(Segment{Ratio(q, 4), 2.0 + 4.0 * q});
        }
        measures[i].anchors = {{Ratio(0, 1), 2.0}, {Ratio(1, 1), 18.0}};
    }
    return measures;
}

// Holds the score and its measures beside the elements placed from them, so a test can alter the
// measures before placing anything.
struct Placed {
    stavel_model::score::Score score;
    std::vector<LayoutMeasure> measures;
    std::vector<PlacedElement> elements;
};

// `ink` is the measure's note ink as spacing measured it.
Placed changes_of(const std::vector<std::string>& bars, std::size_t measure, int staves = 1,
                  std::span<const spacing::PreparedGridShape> ink = {}) {
    // One layout measure is made for each bar, so `measure` indexes both. The elements start empty
    // and receive the changes of that one measure, which lets the tests count them and address
    // them by index.
    Placed placed{testing::score_of(bars, staves), layout_of(bars.size()), {}};
    const auto attributes = attributes::AttrMaps::build(placed.score);
    const auto profiles = prepare::StaffProfiles::build(placed.score);
    const style::LayoutStyle style;
    const ChangeGroupContext context{
        0, measure, placed.score.parts[0], placed.measures, attributes, profiles, style, leland(), ink};
    // Collecting comes first and placing second, both with the same context: the collected groups
    // say what changes, and placing turns them into elements with positions.
    place_change_groups(placed.elements, collect_change_groups(context), context);
    return placed;
}

// Takes the wider of the advance and the ink box, since either may reach further than the other.
// The name must be one the font has.
double glyph_width(std::string_view name) {
    const auto glyph = leland().glyph(name);
    return std::max(glyph->advance_width, glyph->north_east.x - glyph->south_west.x);
}

// A clef with no key or time after it keeps this much clear of the first note.
const double kClefClear = spacing::clef_clearance(style::LayoutStyle{});
// The changes that open a measure keep this much clear of its first column's ink.
const double kOpening = spacing::opening_clearance(style::LayoutStyle{});

// Durations run at four to a quarter, so a half note lasts 8 and two of them fill a bar.
// Attributes written between the two fall on the third quarter, the column at 10.
const std::string kHalf = note("C4", "half", 8);
const std::string kBassClef = "<attributes><clef><sign>F</sign><line>4</line></clef></attributes>";

TEST(ChangeGroups, AClefChangedAtABarlineIsDrawnSmallBeforeIt) {
    // The measure before draws it at the end of its content, ahead of its closing barline; the measure that it
    // governs draws no clef of its own.
    const std::vector<std::string> bars{kHalf + kHalf, kBassClef + kHalf + kHalf};
    // The clef is written in the second bar but collected with the first. Its right edge meets the
    // end of the content at 18 with no clearance taken off, because no note follows it there.
    const auto before = changes_of(bars, 0);
    ASSERT_EQ(before.elements.size(), 2u) << "the opening treble clef and the change";
    const auto& small = std::get<kind::Clef>(before.elements[1].kind);
    EXPECT_EQ(small.scale, 0.8);
    EXPECT_EQ(small.clef, (music::Clef{music::ClefSign::F, 4, 0}));
    // Staff lines are numbered from the bottom, but y runs down from the top line, so the fourth
    // of five lines is at 1.0.
    EXPECT_EQ(before.elements[1].y, 1.0) << "the F line is the fourth";
    EXPECT_NEAR(before.elements[1].x, 18.0 - 0.8 * glyph_width("fClef"), 1e-9);
    EXPECT_TRUE(changes_of(bars, 1).elements.empty());

    // A clef in the middle of a bar stays in its own measure. It ends kClefClear before the column
    // it governs, at 20 + 10 = 30, and is drawn small like the one at the barline.
    const auto inside = changes_of({kHalf + kHalf, kHalf + kBassClef + kHalf}, 1);
    ASSERT_EQ(inside.elements.size(), 1u);
    EXPECT_EQ(std::get<kind::Clef>(inside.elements[0].kind).scale, 0.8);
    EXPECT_NEAR(inside.elements[0].x, 20.0 + 10.0 - 0.8 * glyph_width("fClef") - kClefClear, 1e-9);
}

TEST(ChangeGroups, AGroupEndsBeforeTheInkLeftOfItsColumnOnItsOwnStaff) {
    // The first column of the second bar stands at 22; ink there (an accidental, grace notes) reaches to `left`.
    const auto ink = [](std::uint8_t staff, Ratio time, double left, double right) {
        // The bounds are relative to the column, not to the measure: a left of -3.5 at the column
        // at 22 puts the ink's edge at 18.5.
        auto geometry = shape::ShapeGeometry::from_bounds(shape::Bounds{left, 1.0, right, 2.0});
        EXPECT_TRUE(geometry.has_value());
        return spacing::PreparedGridShape{
            time,
            Ratio(1, 2),
            0,
            shape::EngravingShape::local(std::make_shared<const shape::ShapeGeometry>(std::move(*geometry))),
            0,
            staff,
            collision::ObjectClass::Accidental,
            true};
    };
    struct Case {
        const char* what;
        spacing::PreparedGridShape ink;
        double end;
    };
    // Ink moves the group only if it lies on the same staff, in the same column and left of that
    // column. The first case meets all three and ends the group at 18.5. Each of the others fails
    // one of them and leaves the end at 22, and ink that starts right of the column does not let
    // the group move closer.
    const Case cases[] = {
        {"ink left of the column", ink(0, Ratio(0, 1), -3.5, 1.2), 22.0 - 3.5},
        {"ink right of the column only", ink(0, Ratio(0, 1), 0.2, 1.2), 22.0},
        {"ink on another staff", ink(1, Ratio(0, 1), -3.5, 1.2), 22.0},
        {"ink of another column", ink(0, Ratio(1, 2), -3.5, 1.2), 22.0},
    };
    music::KeySignature two_sharps;
    two_sharps.kind = music::TraditionalKey{2, std::nullopt};
    // The key is measured without a cancellation, because no earlier key is written that would
    // need naturals.
    const double key = spacing::key_signature_width(two_sharps, style::LayoutStyle{}, leland());
    for (const Case& c : cases) {
        const auto placed =
            changes_of({kHalf + kHalf, "<attributes><key><fifths>2</fifths></key></attributes>" + kHalf + kHalf}, 1, 1,
                       std::span(&c.ink, 1));
        ASSERT_EQ(placed.elements.size(), 1u) << c.what;
        // `end` is the edge the group must clear. The opening clearance and then the key's own
        // width are taken off it to reach the key's left edge.
        EXPECT_NEAR(placed.elements[0].x, c.end - kOpening - key, 1e-9) << c.what;
    }
}

TEST(ChangeGroups, ChangesAtAStartWithoutAColumnStandInTheLeading) {
    // A pickup that opens with a rest left out: its first column is the second quarter, 6 spaces in.
    Placed placed{
        testing::score_of({kBassClef + "<forward><duration>4</duration></forward>" + note("C4", "quarter", 4)}),
        layout_of(1),
        {}};
    LayoutMeasure& measure = placed.measures[0];
    measure.x = 30.0;
    // With the first quarter's segment gone, nothing stands at time 0 although the clef changes
    // there. Its anchor at 0.0 would put the clef's end at the measure's left edge, 30, and the
    // clef itself outside the staff. The group is measured from the first remaining column
    // instead, at 30 + 6 = 36.
    measure.segments.erase(measure.segments.begin());
    measure.segments.front().x = 6.0;
    measure.content_x_start = measure.x + 6.0;
    measure.anchors = {{Ratio(0, 1), 0.0}, {Ratio(1, 4), 6.0}, {Ratio(1, 1), 18.0}};
    const auto attributes = attributes::AttrMaps::build(placed.score);
    const auto profiles = prepare::StaffProfiles::build(placed.score);
    const style::LayoutStyle style;
    // The context is built by hand because changes_of would lay out unaltered measures. No ink is
    // passed, so the column's own position is the limit.
    const ChangeGroupContext context{0,     0,       placed.score.parts[0], placed.measures, attributes, profiles,
                                     style, leland()};
    place_change_groups(placed.elements, collect_change_groups(context), context);
    ASSERT_EQ(placed.elements.size(), 1u);
    EXPECT_NEAR(placed.elements[0].x, 36.0 - kOpening - glyph_width("fClef") - kClefClear, 1e-9);
    EXPECT_GE(placed.elements[0].x, measure.x) << "the clef stays on the staff lines";
}

TEST(ChangeGroups, ClefKeyAndTimeStandSideBySideBeforeTheirColumn) {
    const std::string change =
        "<attributes><key><fifths>2</fifths></key><time><beats>3</beats><beat-type>4</beat-type>"
        "</time><clef><sign>F</sign><line>4</line></clef></attributes>";
    // The attributes list key, time and clef, but the elements come out as clef, key and time, the
    // order in which they stand from left to right.
    const auto placed = changes_of({kHalf + kHalf, kHalf + change + kHalf}, 1);
    ASSERT_EQ(placed.elements.size(), 3u);
    const style::LayoutStyle style;
    const music::Clef bass{music::ClefSign::F, 4, 0};
    const auto three_four = music::TimeSignature::simple(3, 4);
    music::KeySignature two_sharps;
    two_sharps.kind = music::TraditionalKey{2, std::nullopt};
    // Inside the measure, before the column of its third quarter at 30 and clear of its ink, with the clef drawn
    // small.
    const double clear = spacing::inner_change_clearance(true, style);
    const double cw = 0.8 * glyph_width("fClef");
    const double kw = spacing::key_signature_width(two_sharps, style, leland());
    // The time signature has two claims on its distance from the clef: this spacing, taken for a
    // clef at scale 0.8, and the room the key takes up between them. The larger one decides.
    const double ct = spacing::clef_time_spacing(bass, three_four, style, leland(), 0.8);
    const double tw = spacing::time_width(three_four, style, leland());
    // How far the time signature's ink hangs out left of its origin, as a positive length. Ink
    // that starts at or right of the origin counts as zero, so it cannot pull the time signature
    // closer.
    const double li = std::max(-spacing::time_signature_left_ink(three_four, leland(), style.time_sig_width), 0.0);
    const double gap = spacing::kAttributeValueGap;
    // The group is laid out backwards from its right end, 30 minus the clearance, by taking off
    // its whole width. With a key width of 2.0, an overhang of 0.1 and a clef-to-time spacing of
    // 2.5, the middle term is max(2.1, 2.5) = 2.5, so the clef's claim wins.
    const double x0 = 30.0 - clear - (tw + cw + std::max(li + kw, ct) + 2.0 * gap);

    EXPECT_TRUE(std::holds_alternative<kind::Clef>(placed.elements[0].kind));
    EXPECT_NEAR(placed.elements[0].x, x0, 1e-9);
    const auto* run = std::get_if<kind::KeyRun>(&placed.elements[1].kind);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->fifths, 2);
    EXPECT_EQ(run->clef, bass) << "the clef in force at the change";
    EXPECT_NEAR(placed.elements[1].x, x0 + cw + gap, 1e-9) << "the key keeps clear of the clef";
    const auto* two_number = std::get_if<kind::TwoNumberTime>(&placed.elements[2].kind);
    ASSERT_TRUE(two_number);
    EXPECT_EQ(two_number->beats, 3);
    // Adding the time signature's width to this x gives 30 - clear again. In the same example
    // max(li, ct - kw) = 0.5, so the time signature stands half a space further from the key than
    // the gap alone would put it.
    EXPECT_NEAR(placed.elements[2].x, x0 + cw + gap + kw + gap + std::max(li, ct - kw), 1e-9);
    EXPECT_EQ(placed.elements[2].y, 2.0);
}

TEST(ChangeGroups, NaturalsCancelledBeforeTheBarlineStandLeftOfTheMeasure) {
    const std::string to_c =
        "<attributes><key><cancel location=\"before-barline\">3</cancel><fifths>0</fifths></key>"
        "</attributes>";
    // The first bar sets three sharps so that the second has something to cancel. Only the second
    // measure is placed, although its naturals stand in the space of the first.
    const auto placed =
        changes_of({"<attributes><key><fifths>3</fifths></key></attributes>" + kHalf + kHalf, to_c + kHalf + kHalf}, 1);
    ASSERT_EQ(placed.elements.size(), 2u);
    // The cancellation is split off as an element of its own, because it stands on the other side
    // of the barline from the new key. It still carries the count of three and its location.
    const auto* naturals = std::get_if<kind::KeySignature>(&placed.elements[0].kind);
    ASSERT_TRUE(naturals);
    const auto& cancel = std::get<music::TraditionalKey>(naturals->key.kind).cancel;
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->fifths, 3);
    EXPECT_EQ(cancel->location, music::CancelLocation::Left);
    // The naturals end 0.1 before the barline at 20. Their width is three natural signs and 0.2
    // more.
    EXPECT_NEAR(placed.elements[0].x, 20.0 - (3 * glyph_width("accidentalNatural") + 0.2) - 0.1, 1e-9);
    const auto* run = std::get_if<kind::KeyRun>(&placed.elements[1].kind);
    ASSERT_TRUE(run) << "the new key, without its cancellation, is a plain run";
    // C major has no accidentals to draw, but the key is still placed as a run of zero.
    EXPECT_EQ(run->fifths, 0);
}

TEST(ChangeGroups, AStaffWithoutAWrittenClefOpensTheScoreWithTheTrebleClef) {
    const music::Clef treble{music::ClefSign::G, 2, 0};
    const music::Clef bass{music::ClefSign::F, 4, 0};
    // The clef number 2 in the notation is staff 1 here, as staves count from 0. The upper staff
    // is left without a written clef.
    const std::string two_staff_bass =
        "<attributes><clef number=\"2\"><sign>F</sign><line>4</line></clef></attributes>" + kHalf + kHalf;
    struct Case {
        const char* what;
        std::vector<std::string> bars;
        std::size_t measure;
        int staves;
        std::vector<std::pair<std::uint8_t, music::Clef>> clefs;  ///< staff from 0 and clef, in order
    };
    // The treble clef is supplied per staff, and only at the start of the score. A clef written at
    // the very start replaces it. One written later in the first measure does not, so that staff
    // shows both, the treble clef first. In the two-staff case the elements follow the order of
    // the staves.
    const Case cases[] = {
        {"no clef anywhere", {kHalf + kHalf, kHalf + kHalf}, 0, 1, {{0, treble}}},
        {"a later measure repeats nothing", {kHalf + kHalf, kHalf + kHalf}, 1, 1, {}},
        {"a written clef stands alone", {kBassClef + kHalf + kHalf}, 0, 1, {{0, bass}}},
        {"only the staff that writes none", {two_staff_bass}, 0, 2, {{0, treble}, {1, bass}}},
        {"a clef written later in the first measure", {kHalf + kBassClef + kHalf}, 0, 1, {{0, treble}, {0, bass}}},
    };
    for (const Case& c : cases) {
        const auto placed = changes_of(c.bars, c.measure, c.staves);
        // The sizes must agree before the loop indexes the elements by the expected clefs.
        ASSERT_EQ(placed.elements.size(), c.clefs.size()) << c.what;
        for (std::size_t i = 0; i < c.clefs.size(); ++i) {
            const auto* clef = std::get_if<kind::Clef>(&placed.elements[i].kind);
            ASSERT_TRUE(clef) << c.what;
            EXPECT_EQ(placed.elements[i].staff, c.clefs[i].first) << c.what;
            EXPECT_EQ(clef->clef, c.clefs[i].second) << c.what;
        }
    }
    const auto opening = changes_of({kHalf + kHalf}, 0);
    ASSERT_EQ(opening.elements.size(), 1u);
    EXPECT_EQ(std::get<kind::Clef>(opening.elements[0].kind).scale, 1.0);
    // The supplied clef is full size and ends before the first column at 2 by both clearances, the
    // opening one and the one for a clef with nothing after it.
    EXPECT_NEAR(opening.elements[0].x, 2.0 - kOpening - glyph_width("gClef") - kClefClear, 1e-9)
        << "before the first column, as if written";
}

TEST(ChangeGroups, ATablatureClefStandsOnItsStaffsMiddle) {
    // The tablature clef names no line, so its height cannot come from a line number. It takes the
    // middle of the five lines, 2.0.
    const auto placed =
        changes_of({kHalf + kHalf, kHalf + "<attributes><clef><sign>TAB</sign></clef></attributes>" + kHalf}, 1);
    ASSERT_EQ(placed.elements.size(), 1u);
    EXPECT_EQ(placed.elements[0].y, 2.0);
}

// The number of layout measures is given apart from the part, so a test can lay out more measures
// than the part has. `lane` is changed by the call and shows how much room the frame asks for
// above the staff.
std::vector<PlacedElement> frame_of(const stavel_model::score::Part& part, std::size_t layout_measures,
                                    LaneFlags& lane) {
    std::vector<PlacedElement> elements;
    place_part_frame(elements, lane, 0, part, layout_of(layout_measures), style::LayoutStyle{}, leland());
    return elements;
}

TEST(PartFrame, AGroupedPianoPartIsBracedAndOpenedWithABarline) {
    const auto with = [](std::string_view symbol) {
        return testing::score_of({"<attributes><part-symbol>" + std::string(symbol) + "</part-symbol></attributes>" +
                                  note("C4", "whole", 16)},
                                 2);
    };
    LaneFlags lane;
    const auto braced = frame_of(with("bracket").parts[0], 1, lane);
    // The order is the brace, the opening barline at 0 and then the closing barline of each
    // measure. The tests below index the elements by it.
    ASSERT_EQ(braced.size(), 3u);
    const auto* brace = std::get_if<kind::Brace>(&braced[0].kind);
    ASSERT_TRUE(brace);
    // Two staves of four spaces with six spaces between them, 14 in all.
    const double height = 2 * 4.0 + 6.0;
    EXPECT_EQ(brace->height, height);
    const auto chosen = brace_glyph_strategy(leland(), height);
    const auto box = leland().glyph(chosen.glyph);
    // The strategy returns scales, not sizes, so the width is its horizontal scale times the ink
    // width of the glyph it chose. The bracket asked for in the score still comes out as a brace.
    EXPECT_NEAR(brace->width, chosen.horizontal_scale * (box->north_east.x - box->south_west.x), 1e-12);
    EXPECT_EQ(braced[0].x, -0.18);
    EXPECT_EQ(braced[1].x, 0.0) << "the opening barline";
    EXPECT_EQ(braced[2].x, 20.0);

    // Stating that there is no symbol takes away the brace but not the barline that opens the two
    // staves: both barlines remain.
    const auto unbraced = frame_of(with("none").parts[0], 1, lane);
    ASSERT_EQ(unbraced.size(), 2u);
    EXPECT_TRUE(
        std::ranges::none_of(unbraced, [](const auto& e) { return std::holds_alternative<kind::Brace>(e.kind); }));
    EXPECT_EQ(lane.above, 0.0);
}

TEST(PartFrame, AMultiStaffPartThatStatesNoSymbolIsBraced) {
    const auto piano =
        testing::score_of({note("C4", "whole", 16), note("D4", "whole", 16), note("E4", "whole", 16)}, 2);
    ASSERT_FALSE(piano.parts[0].part_symbol.has_value());
    LaneFlags lane;
    const auto elements = frame_of(piano.parts[0], 3, lane);
    // A brace, an opening barline and three closing ones. A missing symbol counts as a brace here,
    // unlike the symbol \"none\" above.
    ASSERT_EQ(elements.size(), 5u);
    EXPECT_TRUE(std::holds_alternative<kind::Brace>(elements[0].kind));
    EXPECT_EQ(elements[0].x, -0.18);

    const auto voice = testing::score_of({note("C4", "whole", 16)});
    EXPECT_TRUE(std::ranges::none_of(frame_of(voice.parts[0], 1, lane), [](const auto& e) {
        return std::holds_alternative<kind::Brace>(e.kind);
    })) << "a single staff has nothing to join";
}

TEST(PartFrame, EveryLayoutMeasureEndsWithThePartsBarline) {
    // The part has two measures and the layout three. The loop over barlines must follow the
    // layout, or the third measure would stay open.
    const auto score = testing::score_of(
        {note("C4", "whole", 16),
         note("C4", "whole", 16) +
             "<barline location=\"right\"><bar-style>light-heavy</bar-style><ending number=\"1\" type=\"stop\"/>"
             "</barline>"});
    LaneFlags lane;
    const auto elements = frame_of(score.parts[0], 3, lane);
    ASSERT_EQ(elements.size(), 3u) << "one staff: no opening barline";
    // An empty style means that the score wrote none for this barline. The light-heavy style
    // belongs to the second measure alone and must not carry over to its neighbours.
    EXPECT_FALSE(std::get<kind::Barline>(elements[0].kind).style);
    EXPECT_EQ(std::get<kind::Barline>(elements[1].kind).style, stavel_model::score::BarStyle::LightHeavy);
    EXPECT_FALSE(std::get<kind::Barline>(elements[2].kind).style) << "a measure the part lacks";
    EXPECT_EQ(elements[2].x, 60.0);
    // The stop of the ending on the second barline is what raises this. In the piano part above,
    // which has no endings, it stayed at 0.
    EXPECT_EQ(lane.above, 3.5) << "room for the ending";
}

}  // namespace
}  // namespace stavel_layout::placed
