/*
 * Takes the longest part, since lengths may differ: parts of 3, 5 and 4 measures give 5.
 */
#include "stavel/model/score.h"

#include <algorithm>

namespace stavel_model::score {

std::size_t Score::measure_count() const {
    std::size_t count = 0;
    for (const Part& part : parts) {
        count = std::max(count, part.measures.size());
    }
    return count;
}

}  // namespace stavel_model::score
