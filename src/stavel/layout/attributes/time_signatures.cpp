/*
 * Walks the measures in order with two values: the signature the current measure gets, and the one
 * carried to the next. Each measure starts from what its predecessor carried on, so none can be
 * worked out alone.
 */
#include "stavel/layout/attributes/time_signatures.h"

#include <variant>

namespace stavel_layout::attributes {

namespace {

using stavel_model::music::TimeSignature;
using stavel_model::ratio::Ratio;

bool has_zero_length(const TimeSignature& time) {
    const auto length = time.measure_ratio();
    // A signature for which `measure_ratio` yields no length does not count as zero and is kept.
    return length && *length == Ratio();
}

}  // namespace

std::vector<TimeSignature> effective_time_signatures(const stavel_model::score::Score& score,
                                                     std::size_t measure_count) {
    std::vector<TimeSignature> result;
    result.reserve(measure_count);
    TimeSignature carry = TimeSignature::simple(4, 4);
    for (std::size_t measure = 0; measure < measure_count; ++measure) {
        TimeSignature governing = carry;
        for (const auto& part : score.parts) {
            if (part.measures.size() <= measure) {
                continue;
            }
            bool written = false;
            for (const auto* event : part.measures[measure].sorted_events()) {
                const auto* time = std::get_if<TimeSignature>(&event->kind);
                if (time == nullptr) {
                    continue;
                }
                written = true;
                if (event->offset == Ratio()) {
                    governing = *time;
                }
                // Events come sorted, so the last signature is carried: one at offset 0 and
                // another at 1/2 give this measure the first and the next measure the second.
                carry = *time;
            }
            if (written) {
                break;
            }
        }
        if (has_zero_length(governing)) {
            governing = TimeSignature::simple(4, 4);
        }
        result.push_back(std::move(governing));
        // Checked apart from `governing`, as a signature later in the measure reaches only
        // `carry`.
        if (has_zero_length(carry)) {
            carry = TimeSignature::simple(4, 4);
        }
    }
    return result;
}

}  // namespace stavel_layout::attributes
