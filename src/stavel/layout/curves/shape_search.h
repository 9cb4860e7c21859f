// The engine of the slur and tie solver: for each pair of candidate ends, a bounded repair loop over the arc's
// height, lift, squeeze and end shifts that nudges the parameter the worst collision names until the curve clears
// every obstacle. The cheapest clear shape wins; otherwise the best one that still touches is kept, uncertified.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "stavel/layout/curves/curve_model.h"
#include "stavel/layout/curves/ribbons.h"
#include "stavel/layout/curves/trial_checks.h"
#include "stavel/layout/geometry/displacement_types.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/style/layout_style.h"

namespace stavel_layout::curves {

using metrics::EngravingDefaults;
using shape::MoveDirection;
using style::LayoutStyle;

/// The thicknesses, clearances and trial budget of a tie or a slur at its staff's scale.
struct CurveSettings {
    double end_thickness = 0.0;
    double mid_thickness = 0.0;
    double clearance = 0.0;
    double raised_clearance = 0.0;  ///< kept from other curves: a slur keeps at least half a staff space
    std::uint16_t trial_budget = 0;

    [[nodiscard]] static CurveSettings of(const CurveInput& input, const EngravingDefaults& defaults,
                                          const LayoutStyle& style);
};

/// −1 for a curve that bends upward, +1 for one that bends downward.
[[nodiscard]] inline double curve_sign(const CurveInput& input) {
    return input.above ? -1.0 : 1.0;
}
/// The direction in which the curve moves away from its notes.
[[nodiscard]] inline MoveDirection away_direction(const CurveInput& input) {
    return input.above ? MoveDirection::Up : MoveDirection::Down;
}
/// The direction towards its notes.
[[nodiscard]] inline MoveDirection notes_direction(const CurveInput& input) {
    return input.above ? MoveDirection::Down : MoveDirection::Up;
}

/// Slurs up to 16 staff spaces long are capped between 4 and 6 staff spaces high, never above their span; from 16
/// to 24 the cap moves linearly to max(height, 3 staff spaces).
[[nodiscard]] double slur_arc_height_cap(double nominal_height, double span, double scale);

/// A tie whose two ends sit at the same height relative to the candidates they chose, or any curve drawn level.
[[nodiscard]] bool is_coherent_pair(const CurveInput& input, const CurveSolution& solution);

struct CurveSearchFlags {
    bool tight_inset = false;  ///< every trial uses the smallest inset and the ends never squeeze
    bool arch_retry = false;   ///< only lifting the start, against one violation above the chord
    /// A slur longer than 16 staff spaces may rise and lift its ends as far as one of 16 staff spaces may, to clear
    /// what its own flat limits leave it under.
    bool full_rise = false;
};

struct CurveForcedPair {
    std::size_t start = 0;
    std::size_t end = 0;
};

/// What a search found over its pairs, kept for a later search of the same input with one more candidate at each
/// end: that search's other pairs are exactly these.
struct CurveSearchSummary {
    bool searched = false;       ///< the input passed the search's checks and its pairs were searched
    bool ended_perfect = false;  ///< a trial of score 0 ended the search before its last pair
    std::optional<double> best_certified_score;
};

/// How far a slur's end keeps from a staff line, in staff spaces of its staff: the search moves an end that lies
/// nearer a line than this off it, away from the notes, by less than twice this.
[[nodiscard]] double slur_end_line_clearance(const EngravingDefaults& defaults);

/// With `summary`, also what the search found over its pairs.
[[nodiscard]] std::optional<CurveSolution> solve_curve_with_shape_search_and_pair(
    const CurveInput& input, std::span<const CurveObstacle> obstacles, const EngravingDefaults& defaults,
    const LayoutStyle& style, CurveSearchFlags flags, std::optional<CurveForcedPair> forced,
    CurveSearchSummary* summary = nullptr);

/// The search with the forced pair, when its answer is certified and on that pair; none when it would be anything
/// else. Pairs that cannot matter to that question are not searched. `others`, when given, is the summary of the
/// plain search of the same input without its last start and end candidates, and the forced pair is that last pair.
[[nodiscard]] std::optional<CurveSolution> solve_curve_won_by_forced_pair(
    const CurveInput& input, std::span<const CurveObstacle> obstacles, const EngravingDefaults& defaults,
    const LayoutStyle& style, CurveForcedPair forced, const CurveSearchSummary* others = nullptr);

/// For a tie blocked by a corridor obstacle: the same ends, searched again with the corridor obstacles as ordinary
/// local ones; the new shape replaces the old only when it is certified on exactly the same ends.
[[nodiscard]] CurveSolution retry_tie_body_with_fixed_ports(const CurveInput& input,
                                                            std::span<const CurveObstacle> obstacles,
                                                            const EngravingDefaults& defaults, const LayoutStyle& style,
                                                            const CurveSolution& solution);

}  // namespace stavel_layout::curves
