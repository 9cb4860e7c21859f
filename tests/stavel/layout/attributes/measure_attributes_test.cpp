/*
 * Checks what a layout reads from the measures of a score: the time signature that governs each,
 * when it starts and ends in playing time, the styles that replace its notes, the setup of its
 * staves and the string a tab note names. Most tests build a score from small pieces of MusicXML
 * and compute a list or lookup table from it. Measures and parts count from 0 and staves from 1.
 * Most values carry on from measure to measure until something replaces them.
 */
#include <gtest/gtest.h>

#include "stavel/layout/attributes/measure_timings.h"
#include "stavel/layout/attributes/rhythmic_display.h"
#include "stavel/layout/attributes/time_signatures.h"
#include "stavel/layout/prepare/staff_profiles.h"
#include "stavel/layout/prepare/tab_string.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::attributes {
namespace {

using stavel_layout::testing::attributes;
using stavel_layout::testing::note;
using stavel_layout::testing::score_of;
using stavel_model::music::TimeSignature;
using stavel_model::ratio::Ratio;

std::string time(int beats, int beat_type) {
    return "<time><beats>" + std::to_string(beats) + "</beats><beat-type>" + std::to_string(beat_type) +
           "</beat-type></time>";
}

const std::string kWhole = note("C4", "whole", 16);

TEST(EffectiveTimeSignatures, ALaterSignatureGovernsFromTheNextMeasureAndTheFirstWritingPartSpeaks) {
    // Part 0 changes to 3/4 in the middle of measure 1, so that measure stays in 4/4. Part 1
    // writes 6/8 at the very start of measure 4, where it counts at once.
    const auto s = score_of({{kWhole, note("C4", "half", 8) + attributes(time(3, 4)) + note("C4", "quarter", 4),
                              note("C4", "half", 6), kWhole, kWhole},
                             {kWhole, kWhole, kWhole, kWhole, attributes(time(6, 8)) + note("C4", "half", 12)}});
    const auto times = effective_time_signatures(s, 6);
    ASSERT_EQ(times.size(), 6u);
    EXPECT_EQ(times[0], TimeSignature::simple(4, 4));
    EXPECT_EQ(times[1], TimeSignature::simple(4, 4));
    EXPECT_EQ(times[2], TimeSignature::simple(3, 4));
    EXPECT_EQ(times[3], TimeSignature::simple(3, 4));
    EXPECT_EQ(times[4], TimeSignature::simple(6, 8)) << "part 1 writes none in measure 5";
    EXPECT_EQ(times[5], TimeSignature::simple(6, 8)) << "beyond every part";
}

TEST(MeasureTimings, TempoMarksChangeTheClockWhereTheyStand) {
    const auto metronome = [](std::string_view unit, int per_minute) {
        return "<direction><direction-type><metronome><beat-unit>" + std::string(unit) + "</beat-unit><per-minute>" +
               std::to_string(per_minute) + "</per-minute></metronome></direction-type></direction>";
    };
    const Ratio whole(1, 1);
    // The lengths are passed in and not taken from the notes, so a measure can be shorter than its
    // content, as further down.
    const std::vector<Ratio> lengths{whole, whole};
    const style::LayoutStyle style;

    const auto plain = measure_timings(score_of({kWhole, kWhole}), lengths, style);
    ASSERT_EQ(plain.size(), 2u);
    // Times are in milliseconds from the start. Without a mark the tempo is 120 quarters a minute,
    // so four quarters take 4 * 500 = 2000.
    EXPECT_DOUBLE_EQ(plain[0].second, 2000.0);
    EXPECT_DOUBLE_EQ(plain[1].first, 2000.0);
    EXPECT_DOUBLE_EQ(plain[1].second, 4000.0);

    const auto quarter_60 = measure_timings(
        score_of({note("C4", "half", 8) + metronome("quarter", 60) + note("C4", "half", 8), kWhole}), lengths, style);
    // The first half at 120 takes 1000 and the second at 60 takes 2000. The next measure keeps the
    // slower tempo and adds 4000.
    EXPECT_DOUBLE_EQ(quarter_60[0].second, 3000.0);
    EXPECT_DOUBLE_EQ(quarter_60[1].second, 7000.0);

    const auto half_60 = measure_timings(
        score_of({note("C4", "half", 8) + metronome("half", 60) + note("C4", "half", 8), kWhole}), lengths, style);
    // Sixty halves a minute are 120 quarters, so the clock does not change. Ignoring the beat unit
    // would give 3000.
    EXPECT_DOUBLE_EQ(half_60[0].second, 2000.0);

    // The mark of the earlier part wins at a shared position.
    const auto two_parts = measure_timings(
        score_of({{metronome("quarter", 60) + kWhole, kWhole}, {metronome("quarter", 240) + kWhole, kWhole}}), lengths,
        style);
    // Four quarters at 60 take 4000; the mark of the other part would give 1000.
    EXPECT_DOUBLE_EQ(two_parts[0].second, 4000.0);

    // A mark past the end of a shorter measure takes effect at its end.
    const std::vector<Ratio> half_measure{Ratio(1, 2), whole};
    const auto late = measure_timings(
        score_of({kWhole + metronome("quarter", 60) + "<forward><duration>4</duration></forward>", kWhole}),
        half_measure, style);
    // Half a measure at 120 takes 1000. The mark stands past that end and is moved back to it, so
    // measure 1 runs wholly at 60 and ends at 1000 + 4000.
    EXPECT_DOUBLE_EQ(late[0].second, 1000.0);
    EXPECT_DOUBLE_EQ(late[1].second, 5000.0);
}

TEST(RhythmicDisplay, MeasureStylesReplaceTheNotesTheyCover) {
    const auto style = [](std::string_view content) {
        return attributes("<measure-style>" + std::string(content) + "</measure-style>");
    };
    std::vector<std::string> measures(16, kWhole);
    // The slash starts at 1/4 and the beat repeat at 3/4. From there both are open and the beat
    // repeat wins, across the barline, until both stop at the start of measure 5.
    measures[3] = note("C4", "quarter", 4) + style("<slash type=\"start\" use-stems=\"yes\"/>") +
                  note("C4", "half", 8) + style("<beat-repeat type=\"start\" slashes=\"2\"/>") +
                  note("C4", "quarter", 4);
    measures[5] = style("<beat-repeat type=\"stop\"/><slash type=\"stop\"/>") + kWhole;
    // The count includes this measure, so measures 10 to 13 are covered.
    measures[10] = style("<multiple-rest>4</multiple-rest>") + kWhole;
    const auto displays = RhythmicDisplays::build(score_of(measures));

    EXPECT_EQ(displays.rhythmic_display(0, 3, 1, Ratio()), RhythmicDisplay(rhythmic::Normal{}));
    EXPECT_EQ(displays.rhythmic_display(0, 3, 1, Ratio(1, 4)), RhythmicDisplay(rhythmic::Slash{true, false}));
    EXPECT_EQ(displays.rhythmic_display(0, 3, 1, Ratio(3, 4)), RhythmicDisplay(rhythmic::BeatRepeat{2, false}));
    EXPECT_EQ(displays.rhythmic_display(0, 4, 1, Ratio()), RhythmicDisplay(rhythmic::BeatRepeat{2, false}));
    EXPECT_EQ(displays.rhythmic_display(0, 4, 2, Ratio()), RhythmicDisplay(rhythmic::Normal{})) << "other staff";
    EXPECT_EQ(displays.rhythmic_display(0, 5, 1, Ratio()), RhythmicDisplay(rhythmic::Normal{}));
    EXPECT_EQ(displays.rhythmic_display(0, 10, 1, Ratio()), RhythmicDisplay(rhythmic::Suppressed{}));
    EXPECT_EQ(displays.rhythmic_display(0, 13, 1, Ratio()), RhythmicDisplay(rhythmic::Suppressed{}));
    EXPECT_EQ(displays.rhythmic_display(0, 14, 1, Ratio()), RhythmicDisplay(rhythmic::Normal{}));
}

TEST(StaffProfiles, EachFieldHoldsItsLatestValueAtOrBeforeTheMeasure) {
    const auto details = [](std::string_view attrs, std::string_view content) {
        return attributes("<staff-details " + std::string(attrs) + ">" + std::string(content) + "</staff-details>");
    };
    std::vector<std::string> measures(5, kWhole);
    measures[0] = details("", "<staff-size>75</staff-size>") + kWhole;
    measures[1] =
        details("", "<staff-lines>6</staff-lines>") + details("number=\"2\"", "<staff-lines>1</staff-lines>") + kWhole;
    // The line count stands after the whole note, yet it holds for the measure as a whole. Events
    // without a number go to staff 1.
    measures[3] = details("print-object=\"no\"", "<staff-type>cue</staff-type>") + kWhole +
                  details("", "<staff-lines>3</staff-lines>");
    const auto profiles = prepare::StaffProfiles::build(score_of(measures, 2));

    const auto before = profiles.staff_profile_at(0, 1, 2);
    EXPECT_EQ(before.scale, 0.75);
    EXPECT_TRUE(before.visible);
    const auto hidden = profiles.staff_profile_at(0, 1, 3);
    EXPECT_EQ(hidden.scale, 0.75);
    EXPECT_FALSE(hidden.visible);
    // Hiding the staff does not give up its space, which is a separate setting.
    EXPECT_TRUE(hidden.print_spacing);
    EXPECT_EQ(hidden.staff_type, stavel_model::music::StaffType::Cue);
    EXPECT_FALSE(profiles.staff_profile_at(0, 2, 3).scale) << "staff 2 is untouched";
    EXPECT_FALSE(profiles.staff_profile_at(1, 1, 0).scale) << "no such part";

    EXPECT_EQ(profiles.staff_line_count_at(0, 1, 0), 5);
    EXPECT_EQ(profiles.staff_line_count_at(0, 1, 2), 6);
    EXPECT_EQ(profiles.staff_line_count_at(0, 1, 3), 3) << "the later event in the measure";
    EXPECT_EQ(profiles.staff_line_count_at(0, 1, 99), 3) << "past the last measure";
    EXPECT_EQ(profiles.staff_line_count_at(0, 2, 4), 1);
}

TEST(TabString, ReadsTheFirstUsableStringNumber) {
    struct Case {
        std::vector<std::string> texts;
        std::optional<std::uint8_t> string;
    };
    // The whole text has to be a number from 1 to 255, with a plus sign or leading zeros allowed.
    // 256 does not fit the eight-bit result and is refused, not wrapped to 0. Unusable texts are
    // passed over, so x, 0, 4 gives 4.
    const Case cases[] = {
        {{"3"}, 3},
        {{"+3"}, 3},
        {{"03"}, 3},
        {{"0"}, std::nullopt},
        {{"-3"}, std::nullopt},
        {{"+"}, std::nullopt},
        {{"3a"}, std::nullopt},
        {{"256"}, std::nullopt},
        {{"255"}, 255},
        {{"x", "0", "4"}, 4},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        stavel_model::score::Note n;
        for (const std::string& text : c.texts) {
            n.techniques.technical.push_back({stavel_model::notation::technical::String{text}});
        }
        // The empty case needs its own label because back() on an empty vector is undefined.
        EXPECT_EQ(prepare::tab_string(n), c.string) << (c.texts.empty() ? "" : c.texts.back());
    }
}

}  // namespace
}  // namespace stavel_layout::attributes
