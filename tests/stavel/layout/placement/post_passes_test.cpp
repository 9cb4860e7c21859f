// The passes that finish the placed elements: shared tempo words, metronome marks and rests among other voices.
#include "stavel/layout/placement/post_passes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../support/score_fixture.h"
#include "stavel/layout/placement/word_owners.h"

namespace stavel_layout::placed {
namespace {

using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;
using stavel_model::music::NoteBase;
using stavel_model::ratio::Ratio;

PlacedElement text_in(std::size_t part, std::string text) {
    return PlacedElement{kind::Text{std::move(text), true}, part, 0.0, -1.5, 0};
}

// Sets part, measure and component alone, so two ids of the same part and measure are equal and
// would collide as keys of the index.
SourceId expression_of(std::uint32_t part, std::uint32_t measure) {
    SourceId id;
    id.part = part;
    id.measure = measure;
    id.component = stavel_model::identity::SourceComponent(ComponentKind::Expression);
    return id;
}

TEST(RemoveDuplicatedWords, OnlyTheOwnerKeepsATempoWordAndTheIndexFollows) {
    const std::string rit =
        "<direction placement=\"above\"><direction-type><words>rit.</words></direction-type>"
        "</direction>";
    const std::string bar = testing::rest("whole", 16);
    // Three parts of two bars each, with the rit. at the start of the second bar, which is measure
    // 1 in the keys and records.
    const auto score =
        testing::score_of(std::vector<std::vector<std::string>>{{bar, rit + bar}, {bar, rit + bar}, {bar, rit + bar}});
    const auto owners = score_wide_word_owners(score);

    // Each part placed its rit. of the second measure after a rest; part 2 also has a dolce.
    std::vector<PlacedElement> elements = {text_in(0, "rit."), text_in(1, "rit."), text_in(2, "rit."),
                                           text_in(2, "dolce")};
    // Maps each id to a position in elements. The dolce is filed under measure 0 because the id
    // for part 2, measure 1 already belongs to that part's rit.
    SourceIndex sources = {
        {expression_of(0, 1), 0}, {expression_of(1, 1), 1}, {expression_of(2, 1), 2}, {expression_of(2, 0), 3}};
    // Each record ends with the part and the position of its element; the fields before them form
    // the key looked up among the owners.
    const std::vector<WordsRecord> words = {{1, Ratio(0, 1), true, "rit.", 0, 0},
                                            {1, Ratio(0, 1), true, "rit.", 1, 1},
                                            {1, Ratio(0, 1), true, "rit.", 2, 2},
                                            {1, Ratio(0, 1), true, "dolce", 2, 3}};
    remove_duplicated_words(elements, sources, words, owners);

    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].part, 0u);
    EXPECT_EQ(std::get<kind::Text>(elements[1].kind).text, "dolce");
    // Elements 1 and 2 are gone and so are their ids, while the dolce moved from position 3 to 1.
    // An index left as it was would point past the end of the list.
    EXPECT_EQ(sources, (SourceIndex{{expression_of(0, 1), 0}, {expression_of(2, 0), 1}}));
}

TEST(RemoveDuplicatedWords, NothingGoesWithoutAnotherOwner) {
    std::vector<PlacedElement> elements = {text_in(0, "rit."), text_in(1, "rit.")};
    SourceIndex sources = {{expression_of(1, 0), 1}};
    const std::vector<WordsRecord> words = {{0, Ratio(0, 1), true, "rit.", 0, 0}, {0, Ratio(0, 1), true, "rit.", 1, 1}};
    // With no owners given, equal words in two parts are both kept, and the index entry stays at
    // 1.
    remove_duplicated_words(elements, sources, words, {});
    EXPECT_EQ(elements.size(), 2u);
    EXPECT_EQ(sources.at(expression_of(1, 0)), 1u);
}

// Anchors give x within a measure, to which the measure's own x is added: onset 1/2 of the first
// measure stands at 10 + 5 = 15. The second measure has no anchor at 1/2, so a position there has
// to come from the anchors around it.
std::vector<LayoutMeasure> two_measures() {
    std::vector<LayoutMeasure> measures(2);
    measures[0].x = 10.0;
    measures[0].segments = {Segment{Ratio(0, 1), 1.0}, Segment{Ratio(1, 2), 5.0}};
    measures[0].anchors = {{Ratio(0, 1), 1.0}, {Ratio(1, 2), 5.0}, {Ratio(1, 1), 9.0}};
    measures[1].x = 20.0;
    measures[1].segments = {Segment{Ratio(0, 1), 1.0}};
    measures[1].anchors = {{Ratio(0, 1), 1.0}, {Ratio(1, 1), 9.0}};
    return measures;
}

TEST(PlaceTempoMarks, TheFirstMeasureShowsEachTempoOnceOnTheFirstPart) {
    std::vector<PlacedElement> elements;
    std::vector<LaneFlags> lanes(3);
    // Fields run onset, part, measure, rate and beat unit. The first measure has 120 in all three
    // parts and 90 in part 2 alone; the second has 60 in parts 1 and 2.
    const std::vector<TempoRecord> tempos = {
        {Ratio(0, 1), 0, 0, 120.0, NoteBase::Quarter}, {Ratio(0, 1), 1, 0, 120.0, NoteBase::Quarter},
        {Ratio(0, 1), 2, 0, 120.0, NoteBase::Quarter}, {Ratio(1, 2), 2, 0, 90.0, NoteBase::Quarter},
        {Ratio(1, 2), 1, 1, 60.0, NoteBase::Half},     {Ratio(1, 2), 2, 1, 60.0, NoteBase::Half},
    };
    place_tempo_marks(elements, lanes, tempos, two_measures());
    ASSERT_EQ(elements.size(), 4u);
    // The three marks of 120 become one, and the 90 moves from part 2 to part 0. In the second
    // measure both parts keep their own mark, at 20 + 5 = 25, where 5 lies halfway between the
    // anchors 1 and 9.
    const struct {
        std::size_t part;
        double x;
        double bpm;
    } expected[] = {{0, 11.0, 120.0}, {0, 15.0, 90.0}, {1, 25.0, 60.0}, {2, 25.0, 60.0}};
    for (std::size_t i = 0; i < elements.size(); ++i) {
        EXPECT_EQ(elements[i].part, expected[i].part) << i;
        EXPECT_DOUBLE_EQ(elements[i].x, expected[i].x) << i;
        EXPECT_EQ(elements[i].y, -3.0);
        EXPECT_EQ(std::get<kind::NoteEquals>(elements[i].kind).bpm, expected[i].bpm) << i;
    }
    // Lane 0 is flagged by the marks moved to it, lanes 1 and 2 by their own marks in the second
    // measure.
    EXPECT_TRUE(lanes[0].tempo && lanes[1].tempo && lanes[2].tempo);
}

TEST(PlaceTempoMarks, UnusableRatesPlaceNothing) {
    std::vector<PlacedElement> elements;
    std::vector<LaneFlags> lanes(2);
    // The first four records sit in the second measure, where a part keeps its own marks, so a
    // mark wrongly placed would also flag lane 1.
    const std::vector<TempoRecord> tempos = {
        {Ratio(0, 1), 1, 1, 0.0, NoteBase::Quarter},
        {Ratio(0, 1), 1, 1, -60.0, NoteBase::Quarter},
        {Ratio(0, 1), 1, 1, std::numeric_limits<double>::infinity(), NoteBase::Quarter},
        {Ratio(0, 1), 1, 1, std::numeric_limits<double>::quiet_NaN(), NoteBase::Quarter},
        {Ratio(0, 1), 1, 7, 60.0, NoteBase::Quarter},  // a measure the layout does not have
    };
    place_tempo_marks(elements, lanes, tempos, two_measures());
    EXPECT_TRUE(elements.empty());
    // The lane must stay unflagged, or room would be claimed for a mark that is not there.
    EXPECT_FALSE(lanes[1].tempo);
}

// y counts staff spaces down from the top line, so 2.0 is the middle line. The stem direction
// matters because a stem takes up room that a rest must clear.
PlacedElement head(double x, double y, std::uint8_t voice, bool stem_down, std::uint8_t staff = 0) {
    kind::Note note;
    note.event_x = x;
    note.voice = voice;
    note.stem_down = stem_down;
    return PlacedElement{note, 0, x, y, staff};
}

// Starts on the middle line, so any other y afterwards is the work of the pass.
PlacedElement rest_at(double x, std::uint8_t voice, std::uint8_t staff = 0) {
    return PlacedElement{kind::Rest{false, NoteBase::Quarter, 0, voice}, 0, x, 2.0, staff};
}

// The quarter rest's ink where the rest stands.
stavel_layout::shape::Bounds quarter_rest_ink(const PlacedElement& rest) {
    // Compares ink instead of the rest's y, since the glyph reaches above and below the point it
    // is placed at.
    const auto glyph = testing::leland().glyph("restQuarter");
    EXPECT_TRUE(glyph.has_value());
    return {rest.x + glyph->south_west.x, rest.y + glyph->south_west.y, rest.x + glyph->north_east.x,
            rest.y + glyph->north_east.y};
}

// Takes a copy, which the pass changes in place, so the cases can stay const. The tests count on
// the order being kept: they find the rest by its position in the list.
std::vector<PlacedElement> placed_rests(std::vector<PlacedElement> elements) {
    place_rests_among_voices(elements, two_measures(), style::LayoutStyle{}, testing::leland());
    return elements;
}

TEST(PlaceRestsAmongVoices, TheFirstVoiceRestsAboveAndTheOthersBelow) {
    // Heads at x 17 are far enough from the rest at 13 to need no clearing, so the shift is
    // exactly one space. Voices count together if they share a staff and a measure: the head at 23
    // is past the second measure's start at 20. The last case shows that rank on the staff
    // decides, not the number 1, as voice 3 goes up above voice 4.
    const struct {
        const char* what;
        std::vector<PlacedElement> elements;
        double rest_y;  // of the last element
    } cases[] = {
        {"a staff of one voice keeps its rest on the middle line", {head(13.0, 2.0, 1, false), rest_at(15.0, 1)}, 2.0},
        {"the first voice's rest stands a space up", {head(17.0, 2.0, 2, true), rest_at(13.0, 1)}, 1.0},
        {"the second voice's rest a space down", {head(17.0, 2.0, 1, false), rest_at(13.0, 2)}, 3.0},
        {"voices are counted by staff", {head(17.0, 2.0, 2, true, 1), rest_at(13.0, 1)}, 2.0},
        {"and by measure", {head(23.0, 2.0, 2, true), rest_at(13.0, 1)}, 2.0},
        {"on a second staff its lowest voice goes up", {head(17.0, 2.0, 4, true, 1), rest_at(13.0, 3, 1)}, 1.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(placed_rests(c.elements).back().y, c.rest_y) << c.what;
    }
}

TEST(PlaceRestsAmongVoices, ARestClearsTheHeadsAndStemsOfTheOtherVoice) {
    // Voice 2 sings B4 and D5 under voice 1's rest; voice 1 sings A4 with its stem up through voice 2's rest.
    const auto over = placed_rests({head(13.0, 2.0, 2, true), head(13.0, 1.0, 2, true), rest_at(13.0, 1)});
    // Measured from the upper head at 1.0: half a space for the upper half of the head and half a
    // space of clearance put the rest's lowest ink at 0.0 or higher. A plain shift of one space is
    // not enough to promise this.
    EXPECT_LE(quarter_rest_ink(over.back()).max_y, 1.0 - 0.5 - 0.5);
    const auto under = placed_rests({head(12.5, 2.5, 1, false), rest_at(13.0, 2)});
    // The same sum downward: the rest's ink begins at 3.5 or lower.
    EXPECT_GE(quarter_rest_ink(under.back()).min_y, 2.5 + 0.5 + 0.5);
    // Two rests of the two voices at one time do not overlap.
    const auto both = placed_rests({rest_at(13.0, 1), rest_at(13.0, 2)});
    EXPECT_LE(quarter_rest_ink(both[0]).max_y, quarter_rest_ink(both[1]).min_y);
}

}  // namespace
}  // namespace stavel_layout::placed
