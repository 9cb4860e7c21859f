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
    const auto score =
        testing::score_of(std::vector<std::vector<std::string>>{{bar, rit + bar}, {bar, rit + bar}, {bar, rit + bar}});
    const auto owners = score_wide_word_owners(score);

    // Each part placed its rit. of the second measure after a rest; part 2 also has a dolce.
    std::vector<PlacedElement> elements = {text_in(0, "rit."), text_in(1, "rit."), text_in(2, "rit."),
                                           text_in(2, "dolce")};
    SourceIndex sources = {
        {expression_of(0, 1), 0}, {expression_of(1, 1), 1}, {expression_of(2, 1), 2}, {expression_of(2, 0), 3}};
    const std::vector<WordsRecord> words = {{1, Ratio(0, 1), true, "rit.", 0, 0},
                                            {1, Ratio(0, 1), true, "rit.", 1, 1},
                                            {1, Ratio(0, 1), true, "rit.", 2, 2},
                                            {1, Ratio(0, 1), true, "dolce", 2, 3}};
    remove_duplicated_words(elements, sources, words, owners);

    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].part, 0u);
    EXPECT_EQ(std::get<kind::Text>(elements[1].kind).text, "dolce");
    EXPECT_EQ(sources, (SourceIndex{{expression_of(0, 1), 0}, {expression_of(2, 0), 1}}));
}

TEST(RemoveDuplicatedWords, NothingGoesWithoutAnotherOwner) {
    std::vector<PlacedElement> elements = {text_in(0, "rit."), text_in(1, "rit.")};
    SourceIndex sources = {{expression_of(1, 0), 1}};
    const std::vector<WordsRecord> words = {{0, Ratio(0, 1), true, "rit.", 0, 0}, {0, Ratio(0, 1), true, "rit.", 1, 1}};
    remove_duplicated_words(elements, sources, words, {});
    EXPECT_EQ(elements.size(), 2u);
    EXPECT_EQ(sources.at(expression_of(1, 0)), 1u);
}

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
    const std::vector<TempoRecord> tempos = {
        {Ratio(0, 1), 0, 0, 120.0, NoteBase::Quarter}, {Ratio(0, 1), 1, 0, 120.0, NoteBase::Quarter},
        {Ratio(0, 1), 2, 0, 120.0, NoteBase::Quarter}, {Ratio(1, 2), 2, 0, 90.0, NoteBase::Quarter},
        {Ratio(1, 2), 1, 1, 60.0, NoteBase::Half},     {Ratio(1, 2), 2, 1, 60.0, NoteBase::Half},
    };
    place_tempo_marks(elements, lanes, tempos, two_measures());
    ASSERT_EQ(elements.size(), 4u);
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
    EXPECT_TRUE(lanes[0].tempo && lanes[1].tempo && lanes[2].tempo);
}

TEST(PlaceTempoMarks, UnusableRatesPlaceNothing) {
    std::vector<PlacedElement> elements;
    std::vector<LaneFlags> lanes(2);
    const std::vector<TempoRecord> tempos = {
        {Ratio(0, 1), 1, 1, 0.0, NoteBase::Quarter},
        {Ratio(0, 1), 1, 1, -60.0, NoteBase::Quarter},
        {Ratio(0, 1), 1, 1, std::numeric_limits<double>::infinity(), NoteBase::Quarter},
        {Ratio(0, 1), 1, 1, std::numeric_limits<double>::quiet_NaN(), NoteBase::Quarter},
        {Ratio(0, 1), 1, 7, 60.0, NoteBase::Quarter},  // a measure the layout does not have
    };
    place_tempo_marks(elements, lanes, tempos, two_measures());
    EXPECT_TRUE(elements.empty());
    EXPECT_FALSE(lanes[1].tempo);
}

PlacedElement head(double x, double y, std::uint8_t voice, std::uint8_t staff = 0) {
    kind::Note note;
    note.event_x = x;
    note.voice = voice;
    return PlacedElement{note, 0, x, y, staff};
}

PlacedElement rest_at(double x, double y, std::uint8_t voice) {
    return PlacedElement{kind::Rest{false, NoteBase::Quarter, 0, voice}, 0, x, y, 0};
}

TEST(ResolveCrossVoiceRests, RestsStepAwayFromOtherVoicesHeads) {
    const struct {
        const char* what;
        std::vector<PlacedElement> heads;
        double rest_y;
        double moved_to;
    } cases[] = {
        {"a head just below pushes the rest up", {head(3.0, 2.5, 1)}, 2.0, 1.0},
        {"a head at the rest's own y pushes it up", {head(3.0, 2.0, 1)}, 2.0, 0.5},
        {"a head above pushes it down", {head(3.0, 1.5, 1)}, 2.0, 3.0},
        {"heads of the rest's own voice stay put", {head(3.0, 2.0, 2)}, 2.0, 2.0},
        {"heads of another staff stay put", {head(3.0, 2.0, 1, 1)}, 2.0, 2.0},
        {"heads a millionth away in x stay put", {head(3.0 + 1e-6, 2.0, 1)}, 2.0, 2.0},
        {"heads out of reach stay put", {head(3.0, 3.25, 1)}, 2.0, 2.0},
        {"only the heads in reach are tested", {head(3.0, 2.5, 1), head(3.0, 0.5, 1)}, 2.0, 1.0},
    };
    for (const auto& c : cases) {
        std::vector<PlacedElement> elements = c.heads;
        elements.push_back(rest_at(3.0, c.rest_y, 2));
        resolve_cross_voice_rests(elements);
        EXPECT_DOUBLE_EQ(elements.back().y, c.moved_to) << c.what;
    }
}

TEST(ResolveCrossVoiceRests, OnlyTheHeadsNearTheRestWhereItWasAreCleared) {
    // Heads of voice 1 every half space upward: the rest clears the four that reach its first place and may land on
    // the ones beyond.
    std::vector<PlacedElement> elements;
    for (int i = 0; i <= 30; ++i) {
        elements.push_back(head(3.0, 2.5 - 0.5 * i, 1));
    }
    elements.push_back(rest_at(3.0, 2.0, 2));
    resolve_cross_voice_rests(elements);
    EXPECT_EQ(elements.back().y, -0.5);
}

}  // namespace
}  // namespace stavel_layout::placed
