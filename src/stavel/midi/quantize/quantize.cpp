/*
 * Places exact event times on whole MIDI ticks. One division is chosen for the whole plan, then
 * each distinct time is rounded once and the result is looked up for notes, controls and metadata,
 * so equal times get equal ticks. Invalid input and tick overflow end the work with an error,
 * while a capped division or a large rounding error only adds a diagnostic. The arithmetic uses
 * exact ratios and 128-bit integers, with no floating point.
 */
#include "stavel/midi/quantize/quantize.h"

#include <limits>
#include <map>
#include <numeric>
#include <vector>

#include "base/invariant.h"
#include "stavel/midi/exact_values.h"

namespace stavel_midi::quantize {

namespace {

using Wide = UInt128;
// A Standard MIDI File keeps ticks per quarter in 15 bits, which sets this limit.
constexpr std::uint32_t kLargestDivision = 32'767;
constexpr std::uint64_t kRaisedDivision = 480;

// Refusing negative times and denominators below 1 lets the later casts to unsigned keep their
// values.
bool valid_time(const Ratio& t) {
    return t.num >= 0 && t.den >= 1;
}

/// Every time in the order the division is chosen from: boundaries, controls, metadata, the end.
template <class Visit>
void for_each_time(const lower::NormalizedMidiEvents& events, Visit&& visit) {
    for (const auto& n : events.notes) {
        visit(n.time, true);
    }
    for (const auto& c : events.controls) {
        visit(c.time, true);
    }
    for (const auto& m : events.metadata) {
        visit(m.time, true);
    }
    // The end is no event, so it is visited with false: it shapes the division and gets a tick but
    // adds nothing to the event counts.
    visit(events.end_time, false);
}

// A fixed division is used as given, with bad times reported ahead of a bad division. The
// automatic one starts from the least common multiple of the reduced denominators, the smallest
// division that puts each time exactly on a tick.
base::Result<std::uint32_t, QuantizationError> choose_division(const lower::NormalizedMidiEvents& events,
                                                               const TickResolution& resolution,
                                                               std::vector<QuantizationDiagnostic>& diagnostics) {
    std::optional<Ratio> bad;
    if (const auto* fixed = std::get_if<FixedResolution>(&resolution)) {
        for_each_time(events, [&](const Ratio& t, bool) {
            if (!bad && !valid_time(t)) {
                bad = t;
            }
        });
        if (bad) {
            return base::fail(QuantizationError{QuantizationErrorKind::InvalidTime, 0, *bad});
        }
        if (fixed->ticks_per_quarter == 0 || fixed->ticks_per_quarter > kLargestDivision) {
            return base::fail(QuantizationError{QuantizationErrorKind::InvalidDivision, fixed->ticks_per_quarter, {}});
        }
        return std::uint32_t{fixed->ticks_per_quarter};
    }
    const std::uint64_t maximum = std::get<AutomaticResolution>(resolution).maximum;
    std::uint64_t lcm = 1;
    bool capped = false;
    for_each_time(events, [&](const Ratio& t, bool) {
        if (bad) {
            return;
        }
        if (!valid_time(t)) {
            bad = t;
            return;
        }
        // Once the cap is reached the multiple no longer matters, but the remaining times are
        // still checked for validity.
        if (capped) {
            return;
        }
        // Reducing first means 2/4 asks only for a factor of 2. Time 0 reduces to denominator 1
        // and asks for nothing.
        const auto d = static_cast<std::uint64_t>(t.den) /
                       std::gcd(static_cast<std::uint64_t>(t.num), static_cast<std::uint64_t>(t.den));
        const std::uint64_t f = d / std::gcd(lcm, d);
        // Dividing the maximum avoids an overflow in the product. With lcm 4 and d 6, f is 3 and
        // the multiple becomes 12.
        if (lcm > maximum / f) {
            capped = true;
        } else {
            lcm *= f;
        }
    });
    if (bad) {
        return base::fail(QuantizationError{QuantizationErrorKind::InvalidTime, 0, *bad});
    }
    std::uint64_t division = 0;
    if (capped) {
        diagnostics.push_back(DivisionCapped{static_cast<std::uint16_t>(maximum)});
        division = maximum;
    } else {
        division = std::max<std::uint64_t>(lcm, 1);
        if (division < kRaisedDivision) {
            // The factor is whole, so exact times stay exact, and is rounded up as far as the
            // maximum allows: 7 becomes 7 * 69 = 483, or 7 * 42 = 294 if the maximum is 300.
            const std::uint64_t up = (kRaisedDivision + division - 1) / division;
            division *= std::min(up, std::max<std::uint64_t>(1, maximum / division));
        }
    }
    // This also catches an automatic maximum of 0, which caps at the first time and leaves a
    // division of 0.
    if (division == 0 || division > kLargestDivision) {
        return base::fail(
            QuantizationError{QuantizationErrorKind::InvalidDivision, static_cast<std::uint32_t>(division), {}});
    }
    return static_cast<std::uint32_t>(division);
}

// The error is in ticks, as placed tick minus exact position, so a positive one means the event
// comes late.
struct Rounded {
    MidiTick tick = 0;
    Ratio error;
};

}  // namespace

std::string QuantizationError::text() const {
    switch (kind) {
        case QuantizationErrorKind::InvalidDivision:
            return "the MIDI division of " + std::to_string(ticks_per_quarter) + " ticks per quarter is not 1 to 32767";
        case QuantizationErrorKind::InvalidTime:
            return "the event time " + stavel_model::ratio::to_string(value) + " cannot be placed on MIDI ticks";
        case QuantizationErrorKind::InvalidTolerance:
            return "the rounding tolerance " + stavel_model::ratio::to_string(value) + " is negative";
        case QuantizationErrorKind::TickOverflow:
            return "the time " + stavel_model::ratio::to_string(value) + " lies beyond the last MIDI tick";
    }
    return {};
}

base::Result<QuantizedMidiEvents, QuantizationError> quantize_note_boundaries(const lower::NormalizedMidiEvents& events,
                                                                              const QuantizationOptions& options) {
    const Ratio& tolerance = options.rounding_tolerance;
    // A tolerance of 0 is allowed and reports any event that misses its exact place.
    if (tolerance.num < 0 || tolerance.den < 1) {
        return base::fail(QuantizationError{QuantizationErrorKind::InvalidTolerance, 0, tolerance});
    }
    std::vector<QuantizationDiagnostic> diagnostics;
    const std::uint32_t division = TRY(choose_division(events, options.tick_resolution, diagnostics));

    std::map<Ratio, std::uint64_t> counts;
    for_each_time(events, [&](const Ratio& t, bool counted) { counts[t] += counted ? 1 : 0; });

    std::map<Ratio, Rounded> rounded;
    for (const auto& [t, count] : counts) {
        const Wide product = static_cast<Wide>(t.num) * division;
        const auto q = static_cast<Wide>(t.den);
        Wide tick = product / q;
        const Wide remainder = product % q;
        // Halves round up: 1/64 at 480 ticks per quarter is 7.5 and becomes tick 8, with an error
        // of 1/2.
        if (remainder * 2 >= q) {
            ++tick;
        }
        // Tested after rounding, so a carry past the last tick is caught too.
        if (tick > std::numeric_limits<std::uint64_t>::max()) {
            return base::fail(QuantizationError{QuantizationErrorKind::TickOverflow, division, t});
        }
        const Int128 error_num = static_cast<Int128>(tick * q) - static_cast<Int128>(product);
        const auto g = static_cast<Int128>(
            stavel_model::ratio::detail::gcd128(static_cast<UInt128>(error_num < 0 ? -error_num : error_num), q));
        const Int128 n = error_num / (g == 0 ? 1 : g);
        const Int128 d = static_cast<Int128>(q) / (g == 0 ? 1 : g);
        // The error is at most half a tick, so its numerator is no more than half the denominator.
        base::invariant(n >= std::numeric_limits<std::int64_t>::min() && n <= std::numeric_limits<std::int64_t>::max(),
                        "a rounding error fits 64 bits");
        const Ratio error(static_cast<std::int64_t>(n), static_cast<std::int64_t>(d));
        rounded.emplace(t, Rounded{static_cast<MidiTick>(tick), error});
        if (count > 0) {
            const Int128 magnitude = error.num < 0 ? -static_cast<Int128>(error.num) : error.num;
            // Cross-multiplied to stay exact: an error of 1/2 against a tolerance of 1/4 compares
            // 4 with 2 and is reported, once for all events at that time. An error equal to the
            // tolerance passes.
            if (magnitude * tolerance.den > static_cast<Int128>(error.den) * tolerance.num) {
                diagnostics.push_back(RoundingErrorExceedsTolerance{count, t, error, tolerance});
            }
        }
    }

    // Keeps the order of each list. The lookup finds every time because the map was filled from
    // these same lists.
    const auto place = [&rounded]<class Exact>(const lower::SharedList<Exact>& list) {
        std::vector<Quantized<Exact>> out;
        out.reserve(list.size());
        for (const auto& e : list) {
            const Rounded& r = rounded.at(e.time);
            out.push_back({e, r.tick, r.error});
        }
        return lower::SharedList<Quantized<Exact>>(std::move(out));
    };
    QuantizedMidiEvents out;
    out.notes = place(events.notes);
    out.controls = place(events.controls);
    out.metadata = place(events.metadata);
    out.diagnostics = lower::SharedList<QuantizationDiagnostic>(std::move(diagnostics));
    out.ticks_per_quarter = static_cast<std::uint16_t>(division);
    out.end_time = events.end_time;
    out.end_tick = rounded.at(events.end_time).tick;
    out.lanes = events.lanes;
    out.revision = events.revision;
    out.plan = events.plan;
    return out;
}

}  // namespace stavel_midi::quantize
