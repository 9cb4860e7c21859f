// The marks placed beside the notes, from a few bars of MusicXML with the embedded font.
#include "stavel/layout/placement/marks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../support/score_fixture.h"

namespace stavel_layout::placed {
namespace {

using stavel_model::identity::ComponentKind;
using stavel_model::ratio::Ratio;
using testing::leland;
using testing::note;

// Measures 20 spaces wide, with columns at every quarter 4 spaces apart from 2.
std::vector<LayoutMeasure> layout_of(std::size_t count) {
    // Segment and anchor positions count from the bar's left edge, while the content bounds
    // include the bar's own x. The third quarter of the third bar therefore lies at 40.0 + 10.0 =
    // 50.0.
    std::vector<LayoutMeasure> measures(count);
    for (std::size_t i = 0; i < count; ++i) {
        measures[i].x = 20.0 * static_cast<double>(i);
        measures[i].width = 20.0;
        measures[i].content_x_start = measures[i].x + 2.0;
        measures[i].content_x_end = measures[i].x + 18.0;
        for (int q = 0; q < 4; ++q) {
            // Onsets are fractions of a whole note, which puts the four columns at 2, 6, 10 and
            // 14.
            measures[i].segments.push_back(Segment{Ratio(q, 4), 2.0 + 4.0 * q});
        }
        measures[i].anchors = {{Ratio(0, 1), 2.0}, {Ratio(1, 1), 18.0}};
    }
    return measures;
}

// Owns all that the placement writes, so a test can inspect it after the layout and the context
// are gone.
struct Marks {
    std::vector<PlacedElement> elements;
    SourceIndex sources;
    std::vector<LaneFlags> lanes;
    std::vector<WordsRecord> words;
    std::vector<TempoRecord> tempos;
    double below_line = 0.0;

    // The pointers lead into elements, so the Marks must be kept in a variable while they are
    // used; called on a temporary, they would dangle.
    template <class Kind>
    std::vector<const PlacedElement*> of() const {
        std::vector<const PlacedElement*> found;
        for (const auto& element : elements) {
            if (std::holds_alternative<Kind>(element.kind)) {
                found.push_back(&element);
            }
        }
        return found;
    }
};

// Runs the pass over the first part alone: the part is begun once, then its bars are placed in
// order.
Marks marks_of(const stavel_model::score::Score& score) {
    const std::size_t bars = score.parts[0].measures.size();
    const auto measures = layout_of(bars);
    const style::LayoutStyle style;
    Marks marks;
    // The placement records the room it needs in the part's lane, so the lane has to exist before
    // the first bar is placed.
    marks.lanes.resize(1);
    MarkOutput output{marks.elements, marks.sources, marks.lanes, marks.words, marks.tempos};
    const auto profiles = prepare::StaffProfiles::build(score);
    const MarkContext context{0, score.parts[0], measures, profiles, style, leland()};
    PartMarks part = begin_part_marks(context);
    // Read before any bar is placed: the line for texts below is already settled from the whole
    // part.
    marks.below_line = part.below_line;
    // The same PartMarks goes through the bars in rising order, so that a hairpin opened in one
    // bar can be closed in a later one.
    for (std::size_t m = 0; m < bars; ++m) {
        place_measure_marks(output, part, context, m);
    }
    return marks;
}

Marks marks_of(const std::vector<std::string>& bars, int staves = 1) {
    return marks_of(testing::score_of(bars, staves));
}

// The types must be complete direction-type elements, as words() returns them, because they are
// put into the direction unchanged.
std::string direction(std::string_view types, std::string_view placement = "above", std::string_view extra = "") {
    return "<direction placement=\"" + std::string(placement) + "\">" + std::string(types) + std::string(extra) +
           "</direction>";
}

std::string words(std::string_view text) {
    return "<direction-type><words>" + std::string(text) + "</words></direction-type>";
}

// A quarter lasts 4 units in these tests, so 16 units fill a bar of four quarters.
const std::string kWhole = note("C4", "whole", 16);

TEST(MeasureMarks, ADirectionsWordsArePlacedOnceAndRecorded) {
    const auto marks = marks_of({direction(words(" poco rit. ")) + kWhole});
    const auto texts = marks.of<kind::Text>();
    ASSERT_EQ(texts.size(), 1u) << "the single-kind copy is superseded";
    EXPECT_EQ(texts[0]->x, 2.0);
    // y is measured downwards from the top line of the staff, so a negative value lies above it;
    // the bottom line is at 4.0.
    EXPECT_EQ(texts[0]->y, -1.5);
    ASSERT_EQ(marks.words.size(), 1u);
    EXPECT_EQ(marks.words[0].text, "poco rit.");
    // A position in marks.elements, here that of the only text.
    EXPECT_EQ(marks.words[0].element, 0u);
    // Has to be an ASSERT, since begin() of an empty index must not be dereferenced on the next
    // line.
    ASSERT_EQ(marks.sources.size(), 1u);
    EXPECT_EQ(marks.sources.begin()->first.component.kind(), ComponentKind::Expression);
    EXPECT_EQ(marks.lanes[0].above, 2.5);
    // With no text below, the line stays 1.5 under the staff, at 5.5. The next test has such texts
    // and finds it 2.5 lower, at 8.0.
    EXPECT_EQ(marks.below_line, 4.0 + 1.5);
}

TEST(MeasureMarks, OneMarkBelowLowersEveryTextBelowThePart) {
    const auto marks =
        marks_of({direction(words("dolce"), "below") + kWhole, kWhole + direction(words("espr."), "below")});
    const auto texts = marks.of<kind::Text>();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(marks.below_line, 4.0 + 1.5 + 2.5);
    // The text of the first bar already stands on the line shared by the whole part.
    EXPECT_EQ(texts[0]->y, marks.below_line);
    EXPECT_TRUE(marks.lanes[0].dynamics);
}

TEST(MeasureMarks, AHairpinRunsFromItsStartToItsStopAcrossMeasures) {
    const auto wedge = [](std::string_view type) {
        return "<direction-type><wedge type=\"" + std::string(type) + "\"/></direction-type>";
    };
    // The middle bar has no wedge at all, so the hairpin must stay open through it. The stop
    // follows a half note and falls on onset 1/2.
    const auto marks = marks_of({direction(wedge("crescendo"), "below") + kWhole, kWhole,
                                 note("C4", "half", 8) + direction(wedge("stop"), "below") + note("C4", "half", 8)});
    const auto hairpins = marks.of<kind::Hairpin>();
    ASSERT_EQ(hairpins.size(), 1u);
    const auto& hairpin = std::get<kind::Hairpin>(hairpins[0]->kind);
    EXPECT_EQ(hairpin.start_x, 2.0);
    // The third bar begins at 40.0 and its column for onset 1/2 is 10.0 further on.
    EXPECT_EQ(hairpin.end_x, 40.0 + 10.0);
    EXPECT_TRUE(hairpin.crescendo);
    EXPECT_EQ(hairpins[0]->y, 4.0 + 1.8);
    const auto source = std::ranges::find_if(
        marks.sources, [](const auto& entry) { return entry.first.component.kind() == ComponentKind::Hairpin; });
    ASSERT_NE(source, marks.sources.end());
    EXPECT_EQ(source->first.measure, 0u) << "the hairpin is known by its start";
}

TEST(MeasureMarks, FiguresStackUpwardAboveAndChordSymbolsKeepAuthoredPositions) {
    const std::string figures =
        "<figured-bass placement=\"above\"><figure><figure-number>6</figure-number></figure><figure>"
        "<figure-number>4</figure-number></figure><figure><figure-number>2</figure-number></figure></figured-bass>";
    // MusicXML gives these offsets in tenths of a staff space, positive upwards: -50 and -5 make
    // -55, which is 5.5 in the downward y used here.
    const std::string harmony =
        "<harmony default-y=\"-50\" relative-y=\"-5\" placement=\"below\"><root>"
        "<root-step>C</root-step></root><kind>major</kind></harmony>";
    const auto marks = marks_of({figures + harmony + kWhole});
    const auto texts = marks.of<kind::Text>();
    ASSERT_EQ(texts.size(), 4u);
    std::vector<double> ys;
    for (const auto* text : texts) {
        ys.push_back(text->y);
    }
    // Sorting puts the highest text first and keeps the checks independent of the order in which
    // figures and chord symbol were placed.
    std::ranges::sort(ys);
    EXPECT_NEAR(ys[0], -3.7, 1e-9);
    EXPECT_NEAR(ys[1], -2.6, 1e-9);
    EXPECT_NEAR(ys[2], -1.5, 1e-9);
    EXPECT_NEAR(ys[3], 5.5, 1e-9) << "the chord symbol's own offsets";
    // Three rows of 1.1 on top of the 2.5 that a single text above asks for, 5.8 in all. The chord
    // symbol, lying below, adds nothing here.
    EXPECT_NEAR(marks.lanes[0].above, 3 * 1.1 + 2.5, 1e-9);
}

TEST(MeasureMarks, ABeatRepeatSlashesEveryDistinctOnsetOfItsStaff) {
    const std::string repeat = "<attributes><measure-style><beat-repeat type=\"start\"/></measure-style></attributes>";
    const std::string q = note("C4", "quarter", 4);
    // The E4 shares the onset of the second quarter, so five notes give only four slashes.
    const auto marks = marks_of({repeat + q + q + testing::chord_note("E4") + q + q});
    const auto slashes = marks.of<kind::SlashRepeat>();
    ASSERT_EQ(slashes.size(), 4u);
    // The wider of the glyph's advance and its drawn box. The slash is centred on its column, so
    // the second one starts half this width left of 6.0.
    const double width =
        std::max(leland().glyph("repeatBarSlash")->advance_width,
                 leland().glyph("repeatBarSlash")->north_east.x - leland().glyph("repeatBarSlash")->south_west.x);
    EXPECT_NEAR(slashes[1]->x, 6.0 - width / 2.0, 1e-9);
}

TEST(MeasureMarks, SingleKindWedgesAboveAnyStaffRaiseTheRoomAbove) {
    // A piano part: the wedge above the second staff still asks for room above the part.
    const std::string wedge =
        "<direction placement=\"above\"><direction-type><wedge type=\"diminuendo\"/>"
        "</direction-type><staff>2</staff></direction>";
    // Two staves, so that the wedge's staff 2 exists. The score is not const because its events
    // are thinned out below.
    auto score = testing::score_of({wedge + kWhole}, 2);
    EXPECT_EQ(marks_of(score).lanes[0].above, 0.0) << "a direction's wedge counts on the first staff only";

    // Without its direction, the reader's single-kind copy of the wedge is what remains.
    std::erase_if(score.parts[0].measures[0].events, [](const stavel_model::score::Event& event) {
        return std::holds_alternative<stavel_model::score::DirectionMark>(event.kind);
    });
    // The same bar now yields 1.8 instead of 0.0: the remaining wedge event asks for its room even
    // though it belongs to the second staff.
    EXPECT_EQ(marks_of(score).lanes[0].above, 1.8);
}

}  // namespace
}  // namespace stavel_layout::placed
