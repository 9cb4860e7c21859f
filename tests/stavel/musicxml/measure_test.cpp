// Measures: the cursor, backup and forward, bare sounds, print hints and barlines with repeats and endings.
#include <gtest/gtest.h>

#include "reader_test_support.h"

namespace stavel_musicxml {
namespace {

namespace score = stavel_model::score;
using stavel_model::ratio::Ratio;
using testing::kDivisionsOne;
using testing::notes_of;
using testing::one_part;
using testing::quarter;
using testing::read;
using testing::skipped_messages;

// Checks what the reader makes of a measure's barlines, its time cursor, its sounds and its print
// hints. The tests parse one-part documents and look into their first measure, through a reference
// that is valid only while the parsed score lives. Problems surface in two ways: as skipped
// messages, compared as text, and as typed notes picked out with notes_of. Offsets are fractions
// of a whole note, so a quarter moves the cursor by 1/4.
const score::Measure& first_measure(const ParsedScore& parsed) {
    return parsed.score.parts.at(0).measures.at(0);
}

// Returns the passes by value because the parsed score ends with the call. When messages is given,
// its content is replaced and not added to, so one vector can serve several calls.
std::vector<std::uint32_t> ending_numbers(std::string_view number, std::vector<std::string>* messages = nullptr) {
    auto parsed = read(one_part(
        {"<barline location=\"left\"><ending number=\"" + std::string(number) + "\" type=\"start\"/></barline>"}));
    if (messages) {
        *messages = skipped_messages(parsed);
    }
    const auto& ending = *first_measure(parsed).barlines.at(0).ending;
    // Runs for each text tried, so the number must be kept as written even when it yields no
    // passes.
    EXPECT_EQ(ending.number, number);
    return ending.numbers;
}

TEST(Barlines, EndingNumbersListAndRangePasses) {
    using Numbers = std::vector<std::uint32_t>;
    EXPECT_EQ(ending_numbers("1, 2"), (Numbers{1, 2}));
    // The range our own writer produces names every pass it spans, its text kept as written.
    EXPECT_EQ(ending_numbers("1-3"), (Numbers{1, 2, 3}));
    // Single numbers and ranges may be mixed in one list, and the range is spread out in its
    // place.
    EXPECT_EQ(ending_numbers("1-3, 5"), (Numbers{1, 2, 3, 5}));
    std::vector<std::string> messages;
    // The empty item between the commas is reported and skipped; 1 and 3 around it still count.
    EXPECT_EQ(ending_numbers("1,,3", &messages), (Numbers{1, 3}));
    EXPECT_EQ(messages, std::vector<std::string>{"ending number \"\""});
    // A range that runs backwards gives no pass at all, and the message quotes the whole item.
    EXPECT_EQ(ending_numbers("3-1", &messages), Numbers{});
    EXPECT_EQ(messages, std::vector<std::string>{"ending number \"3-1\""});
    // A range this wide is refused outright and not cut down to a first few passes.
    EXPECT_EQ(ending_numbers("1-1000", &messages), Numbers{});
    // A wholly empty number gives no passes and no message, unlike an empty item inside a list.
    EXPECT_EQ(ending_numbers("", &messages), Numbers{});
    EXPECT_TRUE(messages.empty());
}

TEST(Barlines, RepeatsStylesAndUnknownChildren) {
    auto parsed = read(one_part({kDivisionsOne + quarter() +
                                 "<barline><bar-style>light-heavy</bar-style><repeat direction=\"backward\" "
                                 "after-jump=\"yes\" times=\"3\"/><fermata/></barline>"
                                 "<barline><bar-style>wiggly</bar-style></barline>"}));
    const auto& measure = first_measure(parsed);
    ASSERT_EQ(measure.barlines.size(), 2U);
    EXPECT_EQ(measure.barlines[0].repeat->direction, score::RepeatDirection::Backward);
    EXPECT_EQ(measure.barlines[0].repeat->after_jump, true);
    EXPECT_EQ(measure.barlines[0].repeat->times, 3);
    // The barline comes after one quarter note, so it sits at 1/4.
    EXPECT_EQ(measure.barlines[0].offset, Ratio(1, 4));
    // The second right barline decides the style, even without one of its own.
    EXPECT_FALSE(measure.right_bar_style.has_value());
    // The fermata in the barline is skipped by name. The unknown style is not in this list,
    // because it is reported as an InvalidBarStyle note carrying the value.
    EXPECT_EQ(skipped_messages(parsed), std::vector<std::string>{"fermata"});
    auto invalid = notes_of<error::InvalidBarStyle>(parsed);
    ASSERT_EQ(invalid.size(), 1U);
    EXPECT_EQ(invalid[0].value, "wiggly");
    // A backward repeat outside an ending is where after-jump applies: no placement note.
    EXPECT_TRUE(notes_of<error::PlaybackCapability>(parsed).empty());

    // The attribute says no, yet its mere presence on a forward repeat brings the placement note.
    auto forward =
        read(one_part({"<barline location=\"left\"><repeat direction=\"forward\" after-jump=\"no\"/>"
                       "</barline>"}));
    auto placement = notes_of<error::PlaybackCapability>(forward);
    ASSERT_EQ(placement.size(), 1U);
    EXPECT_EQ(placement[0].code, "playback.repeat.after_jump.placement");
}

TEST(MeasureCursor, BackupForwardAndFiguredBassPlacement) {
    // The cursor moves from 0 to 1/4 with the first quarter. The backup of 3/4 would pass the
    // measure start, so it stops at 0 and is reported. The forward then leads to 1/2, the empty
    // forward changes nothing, and D ends at 3/4.
    auto parsed = read(one_part({kDivisionsOne + quarter() + "<backup><duration>3</duration></backup>" +
                                 "<forward><duration>2</duration><staff>0</staff></forward>" +
                                 "<forward><duration>0</duration></forward>" + quarter("D") +
                                 "<figured-bass><figure><figure-number>6</figure-number></figure></figured-bass>"}));
    const auto& events = first_measure(parsed).events;
    // The four are C, the forward of 2, D and the figured bass; a forward of zero length makes no
    // event.
    ASSERT_EQ(events.size(), 4U);
    EXPECT_EQ(std::get<score::event::Forward>(events[1].kind).duration, Ratio(1, 2));
    EXPECT_EQ(events[1].offset, Ratio(0, 1));
    // A written staff 0 is kept, while the figured bass below, with no staff written, gets 1.
    EXPECT_EQ(events[1].staff, 0);
    EXPECT_EQ(events[2].offset, Ratio(1, 2));
    // The figured bass takes the cursor as it stands after D, not the place where D begins.
    EXPECT_EQ(events[3].offset, Ratio(3, 4));
    EXPECT_EQ(events[3].staff, 1);
    EXPECT_EQ(skipped_messages(parsed), std::vector<std::string>{"backup (past measure start)"});
}

TEST(MeasureCursor, BareSoundGivesTempoThenDirection) {
    auto parsed = read(one_part({"<sound tempo=\"120\"/><sound/><sound tempo=\"90\" time-only=\"2\"/>"}));
    const auto& events = first_measure(parsed).events;
    // The first sound gives two events, a tempo and then a direction. The empty sound gives none,
    // and the third gives a direction only.
    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(std::get<score::event::Tempo>(events[0].kind).bpm, 120.0);
    const auto& direction = std::get<score::DirectionMark>(events[1].kind);
    // The direction carries the tempo too and names the sound as its source; it has no components
    // because nothing is printed.
    EXPECT_EQ(direction.semantic_tempo->source, score::TempoSource::Sound);
    EXPECT_TRUE(direction.components.empty());
    // A tempo limited to some passes makes no tempo event of its own.
    EXPECT_EQ(std::get<score::DirectionMark>(events[2].kind).navigation.time_only, "2");
}

TEST(MeasureCursor, PrintHintsAreDiscardedButBreaksKept) {
    auto parsed =
        read(one_part({"<print new-page=\"yes\" staff-spacing=\"80\"><system-layout/><page-layout/>"
                       "<part-name-display/></print>"}));
    EXPECT_TRUE(first_measure(parsed).new_page);
    auto layout = notes_of<error::DiscardedLayout>(parsed);
    // One note for the staff-spacing attribute and one for each of the three children, with the
    // attribute first. The page break is kept in the measure and causes none.
    ASSERT_EQ(layout.size(), 4U);
    EXPECT_EQ(layout[0].code, "layout.print.staff-spacing");
    EXPECT_EQ(layout[1].code, "layout.print.system-layout");
}

}  // namespace
}  // namespace stavel_musicxml
