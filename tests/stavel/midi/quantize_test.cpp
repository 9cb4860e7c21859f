/*
 * Checks how exact note times in quarters become whole ticks: which division is chosen, how times
 * are rounded, and what is reported or refused. events_at builds the input, and each test passes
 * it to quantize_note_boundaries with default or adjusted options. Loss of precision comes back as
 * diagnostics beside a usable result, while invalid options or times come back as an error.
 */
#include "stavel/midi/quantize/quantize.h"

#include <gtest/gtest.h>

#include <vector>

namespace stavel_midi::quantize {
namespace {

// Makes one boundary for each time, in the order given. The end time is the last entry, not the
// largest, so {1/3, 1/4} ends at 1/4.
lower::NormalizedMidiEvents events_at(std::vector<Ratio> times) {
    std::vector<lower::NoteBoundaryEvent> notes;
    for (const Ratio& t : times) {
        lower::NoteBoundaryEvent n;
        n.time = t;
        notes.push_back(n);
    }
    lower::NormalizedMidiEvents out;
    out.notes = lower::SharedList<lower::NoteBoundaryEvent>(std::move(notes));
    out.end_time = times.empty() ? Ratio{} : times.back();
    return out;
}

// The division is the smallest multiple of all the denominators that reaches at least 480. For 1/7
// and 1/11 the common denominator is 77; 6 * 77 = 462 is too small, so 7 * 77 = 539 is taken. For
// 1/64, 8 * 64 = 512.
TEST(TickQuantisation, DivisionCoversEveryTimeWhereTheMaximumAllows) {
    struct Case {
        std::vector<Ratio> times;
        std::uint16_t division;
    };
    for (const Case& c :
         {Case{{Ratio(0, 1), Ratio(1, 2), Ratio(1, 1)}, 480}, Case{{Ratio(1, 3), Ratio(1, 4)}, 480},
          Case{{Ratio(1, 7), Ratio(1, 11)}, 539}, Case{{Ratio(1, 64)}, 512}, Case{{Ratio(1, 960)}, 960}}) {
        const auto q = quantize_note_boundaries(events_at(c.times), {});
        ASSERT_TRUE(q.has_value());
        EXPECT_EQ(q->ticks_per_quarter, c.division);
        EXPECT_TRUE(q->diagnostics.empty());
        for (const auto& n : q->notes) {
            EXPECT_EQ(n.rounding_error, Ratio{});
        }
    }
}

TEST(TickQuantisation, CappedDivisionRoundsAndReports) {
    // An exact division would need 65536 ticks, above the maximum of 32767.
    const auto q = quantize_note_boundaries(events_at({Ratio(1, 65'536), Ratio(1, 65'536)}), {});
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->ticks_per_quarter, 32'767);
    EXPECT_EQ(q->notes[0].tick, 0U);
    // The error is the tick minus the exact position: 32767/65536 is just under half a tick, so it
    // rounds to 0.
    EXPECT_EQ(q->notes[0].rounding_error, Ratio(-32'767, 65'536));
    ASSERT_EQ(q->diagnostics.size(), 2U);
    EXPECT_EQ(std::get<DivisionCapped>(q->diagnostics[0]).maximum, 32'767);
    // Both events exceed the tolerance but share one diagnostic, which counts them.
    EXPECT_EQ(std::get<RoundingErrorExceedsTolerance>(q->diagnostics[1]).event_count, 2U);

    QuantizationOptions loose;
    // With a whole tick allowed, the rounding error is no longer reported and only the cap
    // remains.
    loose.rounding_tolerance = Ratio(1, 1);
    EXPECT_EQ(quantize_note_boundaries(events_at({Ratio(1, 65'536)}), loose)->diagnostics.size(), 1U);
}

TEST(TickQuantisation, HalfwayRoundsUpAndBadInputsAreRefused) {
    QuantizationOptions fixed;
    fixed.tick_resolution = FixedResolution{1};
    // At one tick a quarter, these times fall on 0.5 and 1.5. Rounding halves to even would give 0
    // for the first.
    const auto q = quantize_note_boundaries(events_at({Ratio(1, 2), Ratio(3, 2)}), fixed);
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->notes[0].tick, 1U);
    EXPECT_EQ(q->notes[1].tick, 2U);

    // A fixed division out of range is refused, not capped as a computed one is.
    for (const std::uint16_t bad : {std::uint16_t{0}, std::uint16_t{40'000}}) {
        QuantizationOptions options;
        options.tick_resolution = FixedResolution{bad};
        EXPECT_EQ(quantize_note_boundaries(events_at({Ratio(1, 1)}), options).error().kind,
                  QuantizationErrorKind::InvalidDivision);
    }
    EXPECT_EQ(quantize_note_boundaries(events_at({Ratio(-1, 2)}), {}).error().kind, QuantizationErrorKind::InvalidTime);
    QuantizationOptions negative;
    negative.rounding_tolerance = Ratio(-1, 2);
    EXPECT_EQ(quantize_note_boundaries(events_at({Ratio(1, 1)}), negative).error().kind,
              QuantizationErrorKind::InvalidTolerance);
}

}  // namespace
}  // namespace stavel_midi::quantize
