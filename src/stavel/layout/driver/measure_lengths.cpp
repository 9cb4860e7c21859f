#include "stavel/layout/driver/measure_lengths.h"

#include "stavel/layout/attributes/time_signatures.h"
#include "stavel/layout/driver/pass_preparation.h"
#include "stavel/layout/spacing/measure_solve.h"
#include "stavel/model/heard_extent.h"

namespace stavel_layout::pipeline {

namespace score = stavel_model::score;

bool measure_is_implicit(const score::Score& score, std::size_t m) {
    for (const score::Part& part : score.parts) {
        if (m < part.measures.size()) {
            return part.measures[m].implicit;
        }
    }
    return false;
}

void settle_durations(const PassInput& in, PassPreparation& common) {
    common.time_signatures = attributes::effective_time_signatures(in.timing_score, common.measure_count);
    common.durations.reserve(common.measure_count);
    for (std::size_t m = 0; m < common.measure_count; ++m) {
        if (const auto length = common.time_signatures[m].measure_ratio(); length && *length > Ratio()) {
            common.durations.push_back(*length);
        } else if (const Ratio used = spacing::content_used(in.timing_score, m); used > Ratio()) {
            common.durations.push_back(used);
        } else {
            common.durations.push_back(Ratio(1, 1));
        }
    }
    // The timing score decides, as it does for playback: a pickup of a quarter in 4/4 ends at quarter 1, and so
    // does any measure that is short in every part (the half bar before a repeat), so that the bars' times stay
    // those of the sound. A measure rest lasts whatever the other voices make the measure; alone it keeps the meter,
    // or in a pickup its own length.
    common.lengths = common.durations;
    for (std::size_t m = 0; m < common.measure_count; ++m) {
        const Ratio heard = score::heard_extent(in.timing_score.parts, m);
        if (measure_is_implicit(in.timing_score, m)) {
            if (heard > Ratio()) {
                common.lengths[m] = heard;
            } else if (const Ratio used = spacing::content_used(in.timing_score, m); used > Ratio()) {
                common.lengths[m] = used;
            }
        } else if (heard > Ratio() && heard < common.lengths[m] && common.time_signatures[m].measure_ratio()) {
            common.lengths[m] = heard;
        }
    }
}

}  // namespace stavel_layout::pipeline
