/*
 * Checks what is collected from a score before its navigation is worked out: measure lengths,
 * ending numbers, the passes a backward repeat implies, and segno targets. Each score is built as
 * MusicXML by the fixture, parsed, and run through collect, which returns metadata and diagnostics
 * together, so a test can compare a value with the report about it. The fixture declares one
 * division a quarter, so a duration of 1 is a quarter and a default Bar is a whole note. Measure
 * lengths are expected in quarters. The last test calls the text normalizers directly, without a
 * score.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "musicxml_fixture.h"
#include "stavel/performance/navigation/metadata.h"

namespace stavel_performance::navigation {
namespace {

using stavel_model::ratio::Ratio;
using testing::Bar;

// Both members are held by value, so a pointer that first_of takes into the diagnostics stays good
// for as long as this object lives.
struct Collected {
    NavigationMetadata metadata;
    std::vector<PerformanceDiagnostic> diagnostics;
};

// A failed collection marks the test as failed but does not stop it: the caller then gets empty
// metadata. The diagnostics are read after the call because collect_metadata fills them through
// its last argument.
Collected collect(const stavel_model::score::Score& score) {
    NavigationDiagnostics diagnostics;
    auto metadata = collect_metadata(score, 0, false, 0, diagnostics);
    EXPECT_TRUE(metadata.has_value());
    return {metadata ? std::move(*metadata) : NavigationMetadata{}, diagnostics.kept()};
}

// Gives null when no diagnostic of the kind was kept. Otherwise the pointer leads into the
// argument's vector, so the argument must be a named object if the result is used after the full
// expression.
template <class Kind>
const Kind* first_of(const Collected& collected) {
    for (const PerformanceDiagnostic& d : collected.diagnostics) {
        if (const auto* found = std::get_if<Kind>(&d.kind)) {
            return found;
        }
    }
    return nullptr;
}

// The text takes the place of the fixture's whole note. It may carry attributes, backups and
// directions as well as notes, and an empty string makes a measure with no content.
Bar notes(std::string xml) {
    Bar bar;
    bar.notes = std::move(xml);
    return bar;
}

// This is a quarter only while the divisions stand at 1, as the fixture sets them in the first
// measure.
std::string quarter(std::string_view extra = "") {
    return "<note><pitch><step>E</step><octave>4</octave></pitch><duration>1</duration>" + std::string(extra) +
           "<type>quarter</type></note>";
}

TEST(NavigationMetadata, MeasureLengthsFollowTheTimeSignatureAndSpilledNotes) {
    const std::string three_four = "<attributes><time><beats>3</beats><beat-type>4</beat-type></time></attributes>";
    // In the last bar this starts on the third beat of 3/4 and runs one quarter past the barline.
    // Because it starts a tie, the bar is still expected to last 3 quarters, without an overflow
    // report.
    const std::string half_tied =
        "<note><pitch><step>E</step><octave>4</octave></pitch><duration>2</duration>"
        "<tie type=\"start\"/><type>half</type></note>";
    Bar spilled = notes(three_four + quarter() + quarter() + quarter() + quarter());
    Bar held = notes(quarter() + quarter() + half_tied);
    const Collected collected = collect(testing::score_of({Bar{}, spilled, held}));
    EXPECT_EQ(collected.metadata.measure_lengths, (std::vector<Ratio>{Ratio(4, 1), Ratio(4, 1), Ratio(3, 1)}));
    const auto* overflow = first_of<diagnostic::MeasureContentOverflow>(collected);
    ASSERT_NE(overflow, nullptr);
    // The amounts here are in whole notes, unlike measure_lengths: the meter gives 3/4 and four
    // quarters give 1/1. The same content is the 4 quarters expected as the length above.
    EXPECT_EQ(*overflow, (diagnostic::MeasureContentOverflow{1, Ratio(3, 4), Ratio(1, 1)}));
    EXPECT_EQ(std::ranges::count_if(
                  collected.diagnostics,
                  [](const auto& d) { return std::holds_alternative<diagnostic::MeasureContentOverflow>(d.kind); }),
              1);
}

TEST(NavigationMetadata, ImplicitMeasuresTakeTheirContentAndTheFirstPartsFlag) {
    // Both parts hold the same quarter in the first measure, but only the first part marks it
    // implicit, so the flag is the one thing in conflict.
    Bar pickup = notes(quarter());
    pickup.attributes = "implicit=\"yes\"";
    Bar empty_pickup = notes("");
    empty_pickup.attributes = "implicit=\"yes\"";
    Bar full_pickup = notes(quarter());
    const Collected collected =
        collect(testing::score_of(std::vector<std::vector<Bar>>{{pickup, empty_pickup}, {full_pickup, empty_pickup}}));
    EXPECT_EQ(collected.metadata.measure_lengths[0], Ratio(1, 1));
    // An implicit measure without content would last no time; it falls back to a whole note.
    EXPECT_EQ(collected.metadata.measure_lengths[1], Ratio(4, 1));
    const auto* conflict = first_of<diagnostic::ImplicitMeasureConflict>(collected);
    ASSERT_NE(conflict, nullptr);
    // The report names measure 0, then the two parts with their flags: part 0 says yes and part 1,
    // which has no attribute, counts as no.
    EXPECT_EQ(*conflict, (diagnostic::ImplicitMeasureConflict{0, 0, 1, true, false}));
    const auto* invalid = first_of<diagnostic::InvalidMeasureLength>(collected);
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->measure, 1U);
}

TEST(NavigationMetadata, AMeasureShortInEveryPartLastsAsLongAsItsContent) {
    // A 4/4 bar split at a repeat: three beats, then the one beat that opens the next strain, neither implicit.
    const Collected split = collect(testing::score_of(std::vector<std::vector<Bar>>{
        {notes(quarter() + quarter() + quarter()), notes(quarter()), Bar{}},
        {notes(quarter() + quarter()), notes(quarter()), Bar{}},
    }));
    // The longest part decides: in the first bar 3 quarters against 2 give 3. Neither shortening
    // is reported.
    EXPECT_EQ(split.metadata.measure_lengths, (std::vector<Ratio>{Ratio(3, 1), Ratio(1, 1), Ratio(4, 1)}));
    EXPECT_TRUE(split.diagnostics.empty());

    // One part that fills the bar keeps it whole.
    const Collected filled = collect(testing::score_of(std::vector<std::vector<Bar>>{
        {notes(quarter() + quarter())},
        {Bar{}},
    }));
    EXPECT_EQ(filled.metadata.measure_lengths, (std::vector<Ratio>{Ratio(4, 1)}));
}

// The duration counts in divisions, so its length depends on the latest meter: 4 is a whole note
// at one division and a half note at two.
std::string measure_rest(int duration) {
    return "<note><rest measure=\"yes\"/><duration>" + std::to_string(duration) + "</duration></note>";
}

// In a first measure this follows the fixture's own attributes element, so its divisions replace
// the 1 declared there. They hold for later measures until changed.
std::string meter(int beats, int beat_type, int divisions = 1) {
    return "<attributes><divisions>" + std::to_string(divisions) + "</divisions><time><beats>" + std::to_string(beats) +
           "</beats><beat-type>" + std::to_string(beat_type) + "</beat-type></time></attributes>";
}

TEST(NavigationMetadata, MeasureRestsLastAsLongAsTheOtherPartsMakeTheMeasure) {
    // In 3/4: an upbeat beside a measure rest of the whole meter, a half bar before a repeat beside one that
    // carries a whole note's duration, as many files write it, then a full bar beside a short one.
    const Collected beside = collect(testing::score_of(std::vector<std::vector<Bar>>{
        {notes(meter(3, 4) + quarter()), notes(quarter() + quarter()), notes(quarter() + quarter() + quarter())},
        {notes(meter(3, 4) + measure_rest(3)), notes(measure_rest(4)), notes(measure_rest(2))},
    }));
    // The rests do not count beside real notes: 1 quarter against a rest of 3 gives 1, 2 against a
    // rest of 4 gives 2, and 3 against a rest of 2 gives 3.
    EXPECT_EQ(beside.metadata.measure_lengths, (std::vector<Ratio>{Ratio(1, 1), Ratio(2, 1), Ratio(3, 1)}));

    // A bar of measure rests alone keeps its meter, whatever their duration says, and so does one whose rested
    // voice moves forward to place a word; a pickup of one takes the rest's.
    Bar pickup = notes(meter(3, 4) + measure_rest(1));
    pickup.attributes = "implicit=\"yes\"";
    // Goes back over the whole rest to the start of the bar, then one division forward, so the
    // word sits inside the rest without adding a sounding note.
    const std::string placed_word =
        "<backup><duration>3</duration></backup><forward><duration>1</duration></forward>"
        "<direction><direction-type><words>cresc.</words></direction-type></direction>";
    const Collected alone = collect(testing::score_of(std::vector<std::vector<Bar>>{
        {pickup, notes(measure_rest(2)), notes(meter(6, 8, 2) + measure_rest(4)), notes(measure_rest(3) + placed_word)},
        {pickup, notes(measure_rest(2)), notes(meter(6, 8, 2) + measure_rest(4)), notes(measure_rest(3))},
    }));
    // The pickup takes its rest of 1 and the second bar its 3/4. The third is 6/8, which is 6 * 4
    // / 8 = 3 quarters. The fourth is still in 6/8 at two divisions, so its rest of 3 is only one
    // and a half quarters, yet the bar lasts 3.
    EXPECT_EQ(alone.metadata.measure_lengths, (std::vector<Ratio>{Ratio(1, 1), Ratio(3, 1), Ratio(3, 1), Ratio(3, 1)}));
    EXPECT_TRUE(alone.diagnostics.empty());
}

TEST(NavigationMetadata, EndingNumbersAreReadFromTheirText) {
    // The same text stands on the start and the discontinue of one measure, so unreadable text is
    // met twice.
    const auto numbers_of = [](std::string_view text) {
        Bar bar;
        bar.left = testing::ending(text, "start");
        bar.right = testing::ending(text, "discontinue");
        return collect(testing::score_of({bar}));
    };
    EXPECT_EQ(numbers_of("1, 2").metadata.ending_numbers[0], (std::vector<std::uint32_t>{1, 2}));
    // The numbers come out sorted and without repeats, whatever their order in the text.
    EXPECT_EQ(numbers_of("2,1,2").metadata.ending_numbers[0], (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(numbers_of("1-3").metadata.ending_numbers[0], (std::vector<std::uint32_t>{1, 2, 3}));

    const Collected zero = numbers_of("0");
    // With no usable number left the entry is empty rather than an empty list, and a second
    // diagnostic says so.
    EXPECT_FALSE(zero.metadata.ending_numbers[0].has_value());
    ASSERT_NE(first_of<diagnostic::InvalidEndingNumber>(zero), nullptr);
    EXPECT_EQ(first_of<diagnostic::InvalidEndingNumber>(zero)->piece, "0");
    EXPECT_NE(first_of<diagnostic::EmptyEndingNumbers>(zero), nullptr);

    // One report an ending, however many of its pieces are unreadable: each would carry the whole text.
    const Collected several = numbers_of("1, x, 0, y");
    // The readable piece survives its unreadable neighbours, and the report names the first bad
    // piece, x, not the later 0.
    EXPECT_EQ(several.metadata.ending_numbers[0], (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(std::ranges::count_if(
                  several.diagnostics,
                  [](const auto& d) { return std::holds_alternative<diagnostic::InvalidEndingNumber>(d.kind); }),
              2);  // the start and the discontinue
    EXPECT_EQ(*first_of<diagnostic::InvalidEndingNumber>(several),
              (diagnostic::InvalidEndingNumber{"1, x, 0, y", "x"}));
}

TEST(NavigationMetadata, EndingsImplyThePassesTheyCanReach) {
    // An ending that closes with a backward repeat. Its number stands on both barlines.
    const auto closing = [](std::string_view number) {
        Bar bar;
        bar.left = testing::ending(number, "start");
        bar.right = testing::ending(number, "stop") + testing::backward_repeat();
        return bar;
    };
    const auto last = [](std::string_view number) {
        Bar bar;
        bar.left = testing::ending(number, "start");
        bar.right = testing::ending(number, "discontinue");
        return bar;
    };
    Bar forward;
    forward.left = testing::forward_repeat();
    // A boundary is the barline after that many measures: the repeat that closes measure index 1
    // is found at 2. The lookup throws if no repeat was collected there.
    const auto passes_at = [](const Collected& collected, std::uint32_t boundary) {
        return collected.metadata.backward_repeats.at(boundary).implied_passes;
    };

    // A pass no ending names plays the strain alone; one such pass beside two named ones is written music.
    const Collected gap = collect(testing::score_of({forward, closing("1"), last("3")}));
    // Passes 1 and 3 are named, so the highest gives 3 and pass 2 is the one played without an
    // ending.
    EXPECT_EQ(passes_at(gap, 2), 3U);
    EXPECT_EQ(first_of<diagnostic::InvalidEndingNumber>(gap), nullptr);
    const Collected ranges = collect(testing::score_of({forward, closing("1-3"), closing("4, 5"), last("6")}));
    // Both repeats belong to one strain and share its highest ending number, 6, although the first
    // closes after pass 3.
    EXPECT_EQ(passes_at(ranges, 2), 6U);
    EXPECT_EQ(passes_at(ranges, 3), 6U);

    // An ending that names a pass the strain would need millions of passes alone to reach is reported, once.
    const Collected far = collect(testing::score_of({forward, closing("155555555"), last("2")}));
    // The unreachable number is left out, so the 2 of the last ending sets the passes.
    EXPECT_EQ(passes_at(far, 2), 2U);
    EXPECT_EQ(std::ranges::count_if(
                  far.diagnostics,
                  [](const auto& d) { return std::holds_alternative<diagnostic::InvalidEndingNumber>(d.kind); }),
              1);
    EXPECT_EQ(*first_of<diagnostic::InvalidEndingNumber>(far),
              (diagnostic::InvalidEndingNumber{"155555555", "155555555"}));
    // Alone it is a first ending written with a wrong number: the music still goes back once.
    EXPECT_EQ(passes_at(collect(testing::score_of({forward, closing("9"), Bar{}})), 2), 2U);
}

TEST(NavigationMetadata, SignsCopiedInEveryPartAreOneTargetAndDuplicatesKeepTheLowerPart) {
    Bar segno;
    segno.before = testing::sound_direction("<segno/>", "segno=\"S\"");
    const Collected copies = collect(testing::score_of(std::vector<std::vector<Bar>>{{segno}, {segno}}));
    EXPECT_EQ(copies.metadata.segno_targets.size(), 1U);
    EXPECT_TRUE(copies.diagnostics.empty());

    // The lower part has its sign in the later measure, so the expected part 0 and measure 1 show
    // that part order wins over position in the music.
    const Collected moved = collect(testing::score_of(std::vector<std::vector<Bar>>{{Bar{}, segno}, {segno, Bar{}}}));
    EXPECT_EQ(moved.metadata.segno_targets.at("S").part, 0U);
    EXPECT_EQ(moved.metadata.segno_targets.at("S").measure, 1U);
    ASSERT_NE(first_of<diagnostic::DuplicateNavigationTarget>(moved), nullptr);
}

TEST(NavigationMetadata, FiltersAreStrictlyIncreasingPositiveNumbers) {
    EXPECT_EQ(normalize_navigation_filter(" 1, +3 "), (std::vector<std::uint32_t>{1, 3}));
    // The value 4294967296 is 2^32, one more than a 32-bit number can hold, and must be refused
    // rather than wrap to 0.
    for (std::string_view bad : {"", "1,,2", "0", "x", "4294967296", "-1", "+"}) {
        EXPECT_FALSE(normalize_navigation_filter(bad).has_value()) << bad;
    }
    // Outer white space goes, and each inner run of spaces, tabs or line breaks becomes one space.
    EXPECT_EQ(normalize_xml_token("  to \t the\ncoda  "), "to the coda");
}

}  // namespace
}  // namespace stavel_performance::navigation
