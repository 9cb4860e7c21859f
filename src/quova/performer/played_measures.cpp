/*
 * Parses the score and has the performance's own navigation code measure its bars, then turns the
 * exact ratios into doubles. Text that can't be parsed gives an empty list.
 */
#include "quova/performer/played_measures.h"

#include "stavel/model/ratio.h"
#include "stavel/musicxml/parse.h"
#include "stavel/performance/navigation/measure_lengths.h"
#include "stavel/performance/navigation/navigation_diagnostics.h"

namespace quova_performer::played_measures {

std::vector<double> played_measure_lengths(std::string_view musicxml) {
    auto parsed = stavel_musicxml::parse_str(musicxml);
    if (!parsed) {
        return {};
    }
    // The findings about odd lengths are the performance's to report; only the lengths are wanted here.
    stavel_performance::navigation::NavigationDiagnostics unreported(0);
    const auto lengths = stavel_performance::navigation::collect_measure_lengths(parsed->score, unreported);
    std::vector<double> quarters;
    quarters.reserve(lengths.quarter_notes.size());
    for (const stavel_model::ratio::Ratio& length : lengths.quarter_notes) {
        // Both sides are converted before dividing, which keeps the fraction: 7/2 becomes 3.5 and
        // not 3.
        quarters.push_back(static_cast<double>(length.num) / static_cast<double>(length.den));
    }
    return quarters;
}

}  // namespace quova_performer::played_measures
