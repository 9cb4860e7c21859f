// The plan's clock: exact durations and rounding, construction from occurrences and tempo points, queries with and
// without expression pauses.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "stavel/performance/tempo/build_tempo_map.h"
#include "stavel/performance/tempo/exact_time.h"

namespace stavel_performance::tempo {
namespace {

using plan::EventOrderClass;
using plan::PerformancePause;
using plan::TempoPoint;

// A time in nanoseconds as a fraction, so that expected values such as 2'000'000'000/3 can be
// stated without rounding.
ExactRational ns(Int128 numerator, Int128 denominator = 1) {
    return {numerator, denominator};
}

// Builds occurrences that touch: each starts where the previous one ended, the first at 0. Ends of
// 4 and 8 give 0 to 4 and 4 to 8. The ends must rise, or the result breaks the order that
// build_tempo_map demands.
std::vector<navigation::MeasureOccurrence> occurrences_of(const std::vector<Ratio>& ends) {
    std::vector<navigation::MeasureOccurrence> result;
    Ratio start;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        navigation::MeasureOccurrence occurrence;
        occurrence.start = start;
        occurrence.end = ends[i];
        occurrence.index = static_cast<std::uint32_t>(i);
        occurrence.measure = static_cast<std::uint32_t>(i);
        result.push_back(occurrence);
        start = ends[i];
    }
    return result;
}

// The occurrence number also goes into the source id, so points from different occurrences have
// different sources.
TempoPoint point(std::uint32_t occurrence, Ratio qstamp, Ratio tempo) {
    return {occurrence, stavel_model::identity::SourceId{0, occurrence, 0}, qstamp, tempo};
}

/// Collects what the map reports.
struct RecordingSink final : TempoDiagnosticSink {
    std::vector<PerformanceDiagnostic> seen;
    void emit(PerformanceDiagnostic diagnostic) override { seen.push_back(std::move(diagnostic)); }
};

// Builds in the non-strict mode, where a zero tempo is replaced rather than refused. On failure it
// records a test failure and returns an empty map, so the caller needs no check of its own.
// Diagnostics are dropped unless a sink is passed.
TempoMap build(const std::vector<navigation::MeasureOccurrence>& occurrences, const std::vector<TempoPoint>& points,
               Ratio horizon, RecordingSink* sink = nullptr) {
    RecordingSink local;
    auto map = build_tempo_map(occurrences, points, horizon, false, sink ? *sink : local);
    EXPECT_TRUE(map.has_value());
    return map ? *map : TempoMap{};
}

// An unexpected success has already failed the test at this point; the default error is returned
// only so that error() is not called on a result that holds a value.
TempoMapError error_of(const auto& result) {
    EXPECT_FALSE(result.has_value());
    return result ? TempoMapError{} : result.error();
}

TEST(ExactTime, DurationsAreExactAndRoundHalvesUp) {
    struct Case {
        Ratio delta;
        Ratio tempo;
        ExactRational exact;
        std::uint64_t rounded;
    };
    // Positions count quarters and tempi count quarters per minute, so a span lasts delta *
    // 60'000'000'000 / tempo nanoseconds. One quarter at 90 gives 2'000'000'000/3, or
    // 666'666'666.67, which rounds to 666'666'667.
    for (const Case& c : std::vector<Case>{
             {Ratio(1, 1), Ratio(120, 1), ns(500'000'000), 500'000'000},
             {Ratio(1, 1), Ratio(90, 1), ns(2'000'000'000, 3), 666'666'667},
             {Ratio(1, 3), Ratio(90, 1), ns(2'000'000'000, 9), 222'222'222},
         }) {
        const auto duration = duration_ns(c.delta, c.tempo);
        ASSERT_TRUE(duration.has_value());
        EXPECT_EQ(*duration, c.exact);
        EXPECT_EQ(duration->rounded_ns(), c.rounded);
    }
    // An empty span, a zero tempo and a negative tempo are all refused with the same error, so a
    // caller cannot tell them apart by it.
    for (const auto& [delta, tempo] : std::vector<std::pair<Ratio, Ratio>>{
             {Ratio(0, 1), Ratio(120, 1)}, {Ratio(1, 1), Ratio(0, 1)}, {Ratio(1, 1), Ratio(-60, 1)}}) {
        EXPECT_EQ(error_of(duration_ns(delta, tempo)),
                  TempoMapError(tempo_error::Overflow{"non-positive tempo integration interval"}));
    }
}

TEST(ExactTime, RoundingAndItsLimits) {
    constexpr Int128 two_to_64 = Int128{1} << 64;
    EXPECT_EQ(ns(3, 2).rounded_ns(), 2U);
    // 5/2 is the case that tells the rules apart: rounding halves up gives 3, while rounding
    // halves to even would give 2.
    EXPECT_EQ(ns(5, 2).rounded_ns(), 3U);
    EXPECT_EQ(ns(7, 3).rounded_ns(), 2U);
    EXPECT_EQ(error_of(ns(-1, 2).rounded_ns()), TempoMapError(tempo_error::Overflow{"negative performance boundary"}));
    // 2^64 is one past the largest 64-bit result. The second value is 2^64 - 1/2, which is below
    // that limit but reaches it once the half is rounded up, so the range has to be checked after
    // rounding.
    for (const ExactRational& too_late : {ns(two_to_64), ns(2 * two_to_64 - 1, 2)}) {
        EXPECT_EQ(error_of(too_late.rounded_ns()),
                  TempoMapError(tempo_error::Overflow{"performance boundary conversion"}));
    }
}

TEST(ExactTime, SumsAndDifferences) {
    EXPECT_EQ(exact_sum(ns(1, 3), ns(2, 3), "sum"), ns(1));
    EXPECT_EQ(exact_sum(ns(1, 2), ns(-1, 2), "sum"), ns(0));
    EXPECT_EQ(checked_ratio_sub(Ratio(5, 4), Ratio(1, 2), "q"), Ratio(3, 4));
    EXPECT_EQ(checked_ratio_sub(Ratio(1, 2), Ratio(1, 2), "q"), Ratio());
    // INT64_MAX - (-1) is 2^63, one more than a signed 64-bit numerator can hold.
    const Ratio large(INT64_MAX, 1);
    EXPECT_EQ(error_of(checked_ratio_sub(large, Ratio(-1, 1), "q")),
              TempoMapError(tempo_error::InversePositionUnrepresentable{}));
}

TEST(ExactTime, SumBeyondOneHundredTwentyEightBitsAddsWholeNanoseconds) {
    // Two times whose denominators are coprime and each near 2^64: their exact sum needs a denominator near 2^128.
    const ExactRational a = ns(Int128{1} << 70, (Int128{1} << 64) - 59);
    const ExactRational b = ns((Int128{1} << 70) + 1, (Int128{1} << 64) - 83);
    const auto sum = exact_sum(a, b, "absolute tempo integration");
    ASSERT_TRUE(sum.has_value());
    EXPECT_EQ(sum->denominator, 1);
    // Each time is a hair above 64 ns and rounds to 64, so the fallback gives 128 over 1. Rounding
    // both terms first costs at most half a nanosecond per term.
    EXPECT_EQ(sum->numerator, Int128{*a.rounded_ns()} + Int128{*b.rounded_ns()});
}

TEST(ExactTime, TimeInsideASegment) {
    const SegmentData segment{Ratio(4, 1), Ratio(8, 1), Ratio(120, 1), 2'000'000'000, 4'000'000'000, ns(2'000'000'000)};
    // 9/2 lies half a quarter into the segment, which at 120 is 250'000'000 ns on top of the
    // segment's start of 2'000'000'000.
    EXPECT_EQ(exact_time_at(segment, Ratio(9, 2)), ns(2'250'000'000));
    EXPECT_EQ(error_of(exact_time_at(segment, Ratio(4, 1))),
              TempoMapError(tempo_error::Overflow{"non-positive tempo integration interval"}));
    // exact_time_at refuses the segment's own start because the span from there is empty.
    // mapping_time_at accepts that position and adds the given 5 ns to the start time.
    EXPECT_EQ(mapping_time_at(segment, Ratio(4, 1), ns(5)), ns(2'000'000'005));
}

TEST(TempoMapConstruction, DefaultTempoAndSegments) {
    RecordingSink sink;
    // With no tempo point the map runs at 120: four quarters of half a second each give 2 s. The
    // choice is reported once, and the diagnostic carries the tempo that was used.
    const TempoMap plain = build(occurrences_of({Ratio(4, 1)}), {}, Ratio(4, 1), &sink);
    ASSERT_EQ(plain.base_segments.size(), 1U);
    EXPECT_EQ(plain.base_segments[0].tempo, Ratio(120, 1));
    EXPECT_EQ(plain.base_segments[0].end_ns, 2'000'000'000U);
    EXPECT_EQ(plain.end_ns, 2'000'000'000U);
    ASSERT_EQ(sink.seen.size(), 1U);
    EXPECT_EQ(sink.seen[0].kind, DiagnosticKind(diagnostic::DefaultInitialTempo{Ratio(120, 1)}));
    EXPECT_EQ(sink.seen[0].code, DiagnosticCode::with_length(diagnostic_code::kDefaultTempo, Ratio(120, 1)));
    EXPECT_EQ(sink.seen[0].stage, diagnostic_stage::kTempoMap);

    // Four quarters at 60 take 4 s and the remaining six at 120 take 3 s, hence 7 s. The horizon
    // of 10 lies past the last occurrence's end at 8, and the last tempo simply continues up to
    // it.
    const TempoMap changing =
        build(occurrences_of({Ratio(4, 1), Ratio(8, 1)}),
              {point(0, Ratio(), Ratio(60, 1)), point(1, Ratio(4, 1), Ratio(120, 1))}, Ratio(10, 1));
    ASSERT_EQ(changing.tempo_segments.size(), 2U);
    EXPECT_EQ(changing.tempo_segments[0], (TempoSegment{Ratio(), Ratio(4, 1), Ratio(60, 1), 0, 4'000'000'000}));
    EXPECT_EQ(changing.tempo_segments[1],
              (TempoSegment{Ratio(4, 1), Ratio(10, 1), Ratio(120, 1), 4'000'000'000, 7'000'000'000}));
    EXPECT_EQ(changing.end_ns, 7'000'000'000U);
    // Until pauses are applied, the played segments and the base segments are one shared list.
    EXPECT_TRUE(changing.segments.shares_storage_with(changing.base_segments));

    // A repeated tempo never splits a segment; a point at the horizon adds none.
    const TempoMap repeated = build(
        occurrences_of({Ratio(4, 1), Ratio(8, 1)}),
        {point(0, Ratio(), Ratio(90, 1)), point(1, Ratio(4, 1), Ratio(90, 1)), point(1, Ratio(8, 1), Ratio(60, 1))},
        Ratio(8, 1));
    EXPECT_EQ(repeated.base_segments.size(), 1U);
}

TEST(TempoMapConstruction, ZeroTempoIsReplacedUnlessStrict) {
    RecordingSink sink;
    // A zero tempo with nothing before it becomes 120. The diagnostic has its own kind but the
    // same code as a missing initial tempo.
    const TempoMap first = build(occurrences_of({Ratio(4, 1)}), {point(0, Ratio(), Ratio())}, Ratio(4, 1), &sink);
    EXPECT_EQ(first.base_segments[0].tempo, Ratio(120, 1));
    ASSERT_EQ(sink.seen.size(), 1U);
    EXPECT_EQ(sink.seen[0].kind, DiagnosticKind(diagnostic::ZeroTempoReplaced{Ratio(120, 1)}));
    EXPECT_EQ(sink.seen[0].code, DiagnosticCode::with_length(diagnostic_code::kDefaultTempo, Ratio(120, 1)));

    // The sink keeps collecting across builds, so it is emptied before the next count.
    sink.seen.clear();
    const TempoMap later =
        build(occurrences_of({Ratio(4, 1), Ratio(8, 1)}),
              {point(0, Ratio(), Ratio(100, 1)), point(1, Ratio(4, 1), Ratio())}, Ratio(8, 1), &sink);
    // The zero at 4 takes over the preceding 100, so the tempo does not change there and the
    // segment is not split.
    EXPECT_EQ(later.base_segments.size(), 1U);
    ASSERT_EQ(sink.seen.size(), 1U);
    EXPECT_EQ(sink.seen[0].code, DiagnosticCode::with_length(diagnostic_code::kReplacedByPrevious, Ratio(100, 1)));

    DiscardingSink discard;
    const auto occurrences = occurrences_of({Ratio(4, 1)});
    const std::vector<TempoPoint> zero{point(0, Ratio(), Ratio())};
    // In strict mode the same zero is an error that names its occurrence, position and source. The
    // negative tempo below is refused even in the non-strict mode, since only zero is ever
    // replaced.
    EXPECT_EQ(error_of(build_tempo_map(occurrences, zero, Ratio(4, 1), true, discard)),
              TempoMapError(tempo_error::ZeroTempo{0, Ratio(), zero[0].source}));
    const std::vector<TempoPoint> negative{point(0, Ratio(), Ratio(-1, 1))};
    EXPECT_EQ(error_of(build_tempo_map(occurrences, negative, Ratio(4, 1), false, discard)),
              TempoMapError(tempo_error::Overflow{"negative tempo"}));
}

TEST(TempoMapConstruction, RefusesInconsistentInput) {
    DiscardingSink discard;
    struct Case {
        std::vector<navigation::MeasureOccurrence> occurrences;
        std::vector<TempoPoint> points;
        Ratio horizon;
        TempoMapError error;
    };
    // The second occurrence starts at 5 while the first ends at 4. The other broken list has a
    // second occurrence from 4 to 4, which is empty. Both must be reported with index 1, the
    // occurrence that breaks the order.
    auto gap = occurrences_of({Ratio(4, 1), Ratio(8, 1)});
    gap[1].start = Ratio(5, 1);
    auto empty_occurrence = occurrences_of({Ratio(4, 1), Ratio(8, 1)});
    empty_occurrence[1].end = Ratio(4, 1);
    const std::vector<Case> cases{
        {{}, {}, Ratio(1, 1), tempo_error::OutOfRange{"tempo lane"}},
        {gap, {}, Ratio(8, 1), tempo_error::InvalidOccurrenceOrder{1}},
        {empty_occurrence, {}, Ratio(8, 1), tempo_error::InvalidOccurrenceOrder{1}},
        {occurrences_of({Ratio(4, 1)}),
         {point(1, Ratio(), Ratio(60, 1))},
         Ratio(4, 1),
         tempo_error::UnknownOccurrence{1}},
        {occurrences_of({Ratio(4, 1)}),
         {point(0, Ratio(5, 1), Ratio(60, 1))},
         Ratio(5, 1),
         tempo_error::QstampOutsideOccurrence{0, Ratio(5, 1)}},
        {occurrences_of({Ratio(4, 1)}), {}, Ratio(3, 1), tempo_error::OutOfRange{"tempo integration horizon"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of(build_tempo_map(c.occurrences, c.points, c.horizon, false, discard)), c.error);
    }
    // No occurrences are acceptable only when the horizon is 0, as the first case above shows with
    // a horizon of 1. The resulting map has no position to ask for, so even 0 is out of range.
    const auto empty = build_tempo_map({}, {}, Ratio(), false, discard);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->base_segments.empty());
    EXPECT_EQ(error_of(empty->exact_time_at_qstamp(Ratio())),
              TempoMapError(tempo_error::OutOfRange{"unrolled qstamp"}));
}

TEST(TempoMapConstruction, ManyUnrelatedTempiStillGiveAClock) {
    // Prime tempi keep every span's denominator; their exact running sum soon needs more than 128 bits.
    const std::vector<std::int64_t> tempi{97,  101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157, 163,
                                          167, 173, 179, 181, 191, 193, 197, 199, 211, 223, 227, 229, 233};
    std::vector<Ratio> ends;
    std::vector<TempoPoint> points;
    long double expected = 0;
    // Each tempo gets one occurrence one quarter long, so the spans are 60'000'000'000/97,
    // 60'000'000'000/101 and so on, and no two denominators share a factor.
    for (std::size_t i = 0; i < tempi.size(); ++i) {
        ends.emplace_back(static_cast<std::int64_t>(i + 1), 1);
        points.push_back(
            point(static_cast<std::uint32_t>(i), Ratio(static_cast<std::int64_t>(i), 1), Ratio(tempi[i], 1)));
        expected += 60e9L / static_cast<long double>(tempi[i]);
    }
    const TempoMap map = build(occurrences_of(ends), points, ends.back());
    ASSERT_EQ(map.base_segments.size(), tempi.size());
    // Once the exact sum no longer fits, each further addition may be off by up to one nanosecond.
    // With 27 spans, 30 leaves room for that and for the final rounding.
    EXPECT_NEAR(static_cast<long double>(map.end_ns), expected, 30.0L);
    for (std::size_t i = 0; i < tempi.size(); ++i) {
        // A third of the way into each span the time must still lie within that span's rounded
        // limits, even after the running sum has stopped being exact.
        const auto at = map.time_at_qstamp_with_pauses(Ratio(static_cast<std::int64_t>(i), 1) + Ratio(1, 3),
                                                       EventOrderClass::NoteOn, {});
        ASSERT_TRUE(at.has_value()) << i;
        EXPECT_LE(map.base_segments[i].start_ns, *at);
        EXPECT_LE(*at, map.base_segments[i].end_ns);
    }
}

class PausedMap : public ::testing::Test {
  protected:
    // Four quarters at 120, so 2 s in all. Each test gets its own copy and may change it.
    TempoMap map = build(occurrences_of({Ratio(4, 1)}), {point(0, Ratio(), Ratio(120, 1))}, Ratio(4, 1));

    // The pause is one quarter long, which at this map's tempo adds 500'000'000 ns.
    static PerformancePause pause_at(Ratio qstamp, bool holds_release = false) {
        return {0, stavel_model::identity::SourceId{}, qstamp, Ratio(1, 1), holds_release};
    }
};

TEST_F(PausedMap, ExactTimesWithoutPauses) {
    EXPECT_EQ(map.exact_time_at_qstamp(Ratio()), ns(0));
    EXPECT_EQ(map.exact_time_at_qstamp(Ratio(3, 2)), ns(750'000'000));
    // The horizon itself is a valid position, so both ends of the map can be queried; only
    // positions beyond them are refused.
    EXPECT_EQ(map.exact_time_at_qstamp(Ratio(4, 1)), ns(2'000'000'000));
    for (const Ratio outside : {Ratio(9, 2), Ratio(-1, 2)}) {
        EXPECT_EQ(error_of(map.exact_time_at_qstamp(outside)),
                  TempoMapError(tempo_error::OutOfRange{"unrolled qstamp"}));
    }
}

TEST_F(PausedMap, ReleasesAtAPauseComeBeforeItUnlessItHoldsThem) {
    struct Case {
        bool holds_release;
        EventOrderClass order_class;
        std::uint64_t at_two;
    };
    // Position 2 falls at 1 s and the pause adds half a second. Events at the pause wait until 1.5
    // s, except that releases stay at 1 s unless the pause holds them. By position 3 the pause has
    // passed for every class, giving 2 s throughout.
    for (const Case& c : std::vector<Case>{
             {false, EventOrderClass::NoteOn, 1'500'000'000},
             {false, EventOrderClass::Control, 1'500'000'000},
             {false, EventOrderClass::Marker, 1'500'000'000},
             {false, EventOrderClass::NoteOff, 1'000'000'000},
             {false, EventOrderClass::PedalRelease, 1'000'000'000},
             {true, EventOrderClass::NoteOff, 1'500'000'000},
             {true, EventOrderClass::PedalRelease, 1'500'000'000},
         }) {
        const std::vector<PerformancePause> pauses{pause_at(Ratio(2, 1), c.holds_release)};
        EXPECT_EQ(map.time_at_qstamp_with_pauses(Ratio(2, 1), c.order_class, pauses), c.at_two);
        EXPECT_EQ(map.time_at_qstamp_with_pauses(Ratio(3, 1), c.order_class, pauses), 2'000'000'000U);
        // The prepared clock must give the same answers as the direct query for each class.
        const PausedClock clock = PausedClock::prepare(map, pauses);
        EXPECT_EQ(clock.time_at(Ratio(2, 1), c.order_class), c.at_two);
        EXPECT_EQ(clock.time_at(Ratio(3, 1), c.order_class), 2'000'000'000U);
    }
}

TEST_F(PausedMap, ApplyingPausesSplitsSegments) {
    TempoMap inside = map;
    const std::vector<PerformancePause> middle{pause_at(Ratio(2, 1))};
    ASSERT_TRUE(inside.apply_pauses(middle).has_value());
    ASSERT_EQ(inside.tempo_segments.size(), 2U);
    EXPECT_EQ(inside.tempo_segments[0].end_ns, 1'000'000'000U);
    // The pause is the gap between the first segment's end at 1 s and this start at 1.5 s; no
    // segment covers it. The base segments keep the times without pauses.
    EXPECT_EQ(inside.tempo_segments[1].start_ns, 1'500'000'000U);
    EXPECT_EQ(inside.tempo_segments[1].end_ns, 2'500'000'000U);
    EXPECT_EQ(inside.end_ns, 2'500'000'000U);
    EXPECT_EQ(inside.base_segments, map.base_segments);
    TempoMap twice = inside;
    // Applying the same pauses again changes nothing, because the result is computed from the
    // unpaused times. Adding to the already paused ones would move the end to 3 s.
    ASSERT_TRUE(twice.apply_pauses(middle).has_value());
    EXPECT_EQ(twice, inside);

    // A pause at position 0 has nothing before it to split off, so the single segment just starts
    // and ends half a second later.
    TempoMap at_start = map;
    ASSERT_TRUE(at_start.apply_pauses(std::vector{pause_at(Ratio())}).has_value());
    ASSERT_EQ(at_start.tempo_segments.size(), 1U);
    EXPECT_EQ(at_start.tempo_segments[0].start_ns, 500'000'000U);
    EXPECT_EQ(at_start.tempo_segments[0].end_ns, 2'500'000'000U);

    // A pause at the horizon has no segment after it to shift, so only the map's end grows.
    TempoMap at_horizon = map;
    ASSERT_TRUE(at_horizon.apply_pauses(std::vector{pause_at(Ratio(4, 1))}).has_value());
    EXPECT_EQ(at_horizon.segments, map.base_segments);
    EXPECT_EQ(at_horizon.end_ns, 2'500'000'000U);

    TempoMap held = map;
    ASSERT_TRUE(held.apply_pauses(std::vector{pause_at(Ratio(2, 1), true)}).has_value());
    // Both maps have one pause of the same length at the same position. Only the hold on releases
    // differs, and equality has to notice it.
    EXPECT_FALSE(held == inside);
}

TEST_F(PausedMap, APauseTakesTheTempoBeforeIt) {
    TempoMap two_tempi = build(occurrences_of({Ratio(4, 1), Ratio(8, 1)}),
                               {point(0, Ratio(), Ratio(60, 1)), point(1, Ratio(4, 1), Ratio(120, 1))}, Ratio(8, 1));
    ASSERT_TRUE(two_tempi.apply_pauses(std::vector{pause_at(Ratio(4, 1))}).has_value());
    // The tempo changes from 60 to 120 exactly at the pause. One quarter at 60 lasts 1 s, so the
    // second segment starts at 4 + 1 = 5 s; at 120 it would start at 4.5 s.
    EXPECT_EQ(two_tempi.tempo_segments[1].start_ns, 5'000'000'000U);
}

TEST_F(PausedMap, PausesThatCannotBePlacedLeaveTheMapAlone) {
    const TempoMap before = map;
    // A pause past the horizon, two at one position and two in falling order. In the last two
    // lists the first pause is fine by itself, so the map must stay unchanged even when the fault
    // comes later in the list.
    for (const std::vector<PerformancePause>& pauses : std::vector<std::vector<PerformancePause>>{
             {pause_at(Ratio(9, 2))},
             {pause_at(Ratio(2, 1)), pause_at(Ratio(2, 1))},
             {pause_at(Ratio(3, 1)), pause_at(Ratio(2, 1))},
         }) {
        EXPECT_EQ(error_of(map.apply_pauses(pauses)),
                  TempoMapError(tempo_error::OutOfRange{"expression pause qstamp"}));
        EXPECT_EQ(map, before);
    }
    TempoMap empty;
    // A map without segments accepts an empty list but has no place for a pause, not even at 0.
    EXPECT_TRUE(empty.apply_pauses({}).has_value());
    EXPECT_FALSE(empty.apply_pauses(std::vector{pause_at(Ratio())}).has_value());
}

}  // namespace
}  // namespace stavel_performance::tempo
