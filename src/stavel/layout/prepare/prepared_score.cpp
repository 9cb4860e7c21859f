#include "stavel/layout/prepare/prepared_score.h"

#include <tuple>

namespace stavel_layout::prepare {

bool precedes_in_onset_order(const PreparedOnset& a, const PreparedOnset& b) {
    if (const auto order =
            std::tie(a.measure, a.position, a.part, a.staff) <=> std::tie(b.measure, b.position, b.part, b.staff);
        order != 0) {
        return order < 0;
    }
    const bool a_empty = !a.inputs || a.inputs->empty();
    const bool b_empty = !b.inputs || b.inputs->empty();
    if (a_empty || b_empty) {
        return a_empty && !b_empty;
    }
    return a.inputs->front().source < b.inputs->front().source;
}

}  // namespace stavel_layout::prepare
