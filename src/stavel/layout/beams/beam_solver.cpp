#include "stavel/layout/beams/beam_solver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "base/checked.h"
#include "stavel/layout/beams/beam_polygons.h"

namespace stavel_layout::beams {

namespace {

using stavel_model::notation::BeamMark;

// Beams follow the notes at half their slant, and never steeper than this.
constexpr double kSlantFollowed = 0.5;
constexpr double kSteepestSlope = 0.25;
constexpr double kTolerance = 1e-9;

bool is_hook(BeamMark mark) {
    return mark == BeamMark::ForwardHook || mark == BeamMark::BackwardHook;
}

// A lone stem has something to draw only with a hook or a repeater.
bool lone_member_draws(const BeamMember& member) {
    if (!member.connections) {
        return false;
    }
    return std::ranges::any_of(*member.connections, [](const BeamConnection& connection) {
        return connection.repeater || is_hook(connection.mark);
    });
}

// The range of origin y at a slope within which every stem keeps the minimum length: stems up need the plane at
// or above `high`, stems down at or below `low`.
struct Window {
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
    [[nodiscard]] bool feasible() const { return low <= high + kTolerance; }
};

Window stem_window(double stem_length, const BeamPlane& plane, double slope, std::span<const BeamMember> members) {
    Window window;
    for (const BeamMember& member : members) {
        const double rise = slope * (member.stem_x - plane.origin_x);
        if (member.stem_down) {
            window.low = std::max(window.low, member.head_bounds.max_y + stem_length - rise);
        } else {
            window.high = std::min(window.high, member.head_bounds.min_y - stem_length - rise);
        }
    }
    return window;
}

void clamp_into(double& y, const Window& window) {
    if (y < window.low) {
        y = window.low;
    } else if (y > window.high) {
        y = window.high;
    }
}

bool total_less(double a, double b) {
    return base::total_order(a, b) < 0;
}

// Which way the noteheads run from left to right, by the least-squares line through their centres.
enum class Contour : std::uint8_t { Rising, Level, Falling };

Contour notes_contour(std::span<const BeamMember> members) {
    const auto centre = [](const BeamMember& member) {
        return (member.head_bounds.min_y + member.head_bounds.max_y) / 2.0;
    };
    const auto n = static_cast<double>(members.size());
    double mean_x = 0.0;
    double mean_y = 0.0;
    for (const BeamMember& member : members) {
        mean_x += member.stem_x / n;
        mean_y += centre(member) / n;
    }
    double sxy = 0.0;
    for (const BeamMember& member : members) {
        sxy += (member.stem_x - mean_x) * (centre(member) - mean_y);
    }
    // y grows downwards: notes that rise to the right lower their y.
    return sxy < -kTolerance ? Contour::Rising : sxy > kTolerance ? Contour::Falling : Contour::Level;
}

// Whether the group is kneed between two staves: its stems hang from the upper staff and rise from the lower one,
// with every notehead of a stem down above every notehead of a stem up, so that the beam lies between them.
bool kneed_between_staves(std::span<const BeamMember> members) {
    // The lowest staff and notehead bottom among the stems down, the highest staff and notehead top among those up.
    std::optional<std::pair<std::uint8_t, double>> hanging;
    std::optional<std::pair<std::uint8_t, double>> rising;
    for (const BeamMember& member : members) {
        if (member.stem_down) {
            hanging =
                std::pair(std::max(hanging ? hanging->first : member.staff, member.staff),
                          std::max(hanging ? hanging->second : member.head_bounds.max_y, member.head_bounds.max_y));
        } else {
            rising = std::pair(std::min(rising ? rising->first : member.staff, member.staff),
                               std::min(rising ? rising->second : member.head_bounds.min_y, member.head_bounds.min_y));
        }
    }
    return hanging && rising && hanging->first < rising->first && hanging->second < rising->second;
}

// Whether some notehead with its stem down reaches as low as a notehead with its stem up: no beam can then lie
// between the two sides, as a group on one staff whose written stems cross may ask.
bool notes_cross_the_beam(std::span<const BeamMember> members) {
    double lowest_hanging = -std::numeric_limits<double>::infinity();
    double highest_rising = std::numeric_limits<double>::infinity();
    for (const BeamMember& member : members) {
        if (member.stem_down) {
            lowest_hanging = std::max(lowest_hanging, member.head_bounds.max_y);
        } else {
            highest_rising = std::min(highest_rising, member.head_bounds.min_y);
        }
    }
    return lowest_hanging >= highest_rising;
}

bool runs_against(double slope, Contour contour) {
    return (contour == Contour::Rising && slope > 0.0) || (contour == Contour::Falling && slope < 0.0);
}

struct Beams {
    std::vector<DrawnBeam> drawn;
    shape::EngravingShape composite;
};

std::optional<Beams> draw(std::span<const BeamMember> members, const BeamPlane& plane, const BeamDrawing& drawing) {
    auto drawn = draw_beams(members, plane, drawing);
    auto composite = beam_composite_shape(drawn);
    if (!composite) {
        return std::nullopt;
    }
    return Beams{std::move(drawn), std::move(*composite)};
}

// How far the beams must move away from the notes to keep the clearance from every obstacle.
double obstacle_displacement(const shape::EngravingShape& beams, std::span<const shape::EngravingShape> obstacles,
                             shape::MoveDirection direction, double clearance) {
    double largest = 0.0;
    for (const shape::EngravingShape& obstacle : obstacles) {
        const auto moved = beams.minimum_displacement_with_query_policy(
            obstacle, direction, shape::DisplacementQueryPolicy::WithApproximationError, clearance);
        if (moved && !std::isnan(moved->distance)) {
            largest = std::max(largest, moved->distance);
        }
    }
    return largest;
}

// A solve's plane with the beams drawn along it.
struct Solved {
    BeamPlane plane;
    Beams beams;
    std::uint16_t iterations = 0;  ///< as `BeamGroupSolution::obstacle_iterations`
    bool constrained = false;
};

BeamGroupSolution solution(std::span<const BeamMember> members, const Solved& solved) {
    std::vector<BeamStemTip> tips;
    tips.reserve(members.size());
    for (const BeamMember& member : members) {
        tips.push_back({member.stem_x, solved.plane.y_at(member.stem_x), member.source});
    }
    return {shape::share(resolved_beams(members, solved.beams.drawn)), shape::share(std::move(tips)), solved.plane,
            solved.iterations, solved.constrained};
}

// The plane through the stems' nominal tips, at half the slant of their least-squares line.
struct FittedLine {
    double mean_x = 0.0;  ///< from the first stem
    double mean_y = 0.0;
    double slope = 0.0;
};

FittedLine fit_nominal_tips(std::span<const BeamMember> members, double stem_length) {
    const double reference = members.front().stem_x;
    const auto x_of = [&](const BeamMember& member) { return member.stem_x - reference; };
    const auto y_of = [&](const BeamMember& member) {
        return member.stem_down ? member.head_bounds.max_y + stem_length : member.head_bounds.min_y - stem_length;
    };
    const auto n = static_cast<double>(members.size());
    double sum_x = 0.0;
    double sum_y = 0.0;
    for (const BeamMember& member : members) {
        sum_x += x_of(member);
        sum_y += y_of(member);
    }
    FittedLine line{sum_x / n, sum_y / n, 0.0};
    double sxx = 0.0;
    double sxy = 0.0;
    for (const BeamMember& member : members) {
        const double x = x_of(member);
        sxx += (x - line.mean_x) * (x - line.mean_x);
        sxy += (x - line.mean_x) * (y_of(member) - line.mean_y);
    }
    line.slope = sxx <= kTolerance ? 0.0 : kSlantFollowed * sxy / sxx;
    return line;
}

}  // namespace

bool enforce_minimum_stems(double stem_length, BeamPlane& plane, std::span<const BeamMember> members) {
    const double current = plane.slope;
    if (const Window window = stem_window(stem_length, plane, current, members); window.feasible()) {
        clamp_into(plane.origin_y, window);
        return true;
    }
    if (notes_cross_the_beam(members)) {
        // A beam between the two sides would run through the noteheads: it lies on the side most stems point to,
        // at the slope and height that side's notes give it, and the other stems reach it across their heads.
        const bool stems_up = group_stems_up(members);
        std::vector<BeamMember> one_side(members.begin(), members.end());
        for (BeamMember& member : one_side) {
            member.stem_down = !stems_up;
        }
        plane.slope = std::clamp(fit_nominal_tips(one_side, stem_length).slope, -kSteepestSlope, kSteepestSlope);
        clamp_into(plane.origin_y, stem_window(stem_length, plane, plane.slope, one_side));
        return false;
    }
    // Stems on both sides that cannot keep their length at this slope: try the flattest slopes near it, and the
    // slopes at which one stem up and one stem down are both exactly long enough.
    std::vector<double> candidates{current, -kSteepestSlope, kSteepestSlope, 0.0};
    for (const BeamMember& up : members) {
        if (up.stem_down) {
            continue;
        }
        for (const BeamMember& down : members) {
            if (!down.stem_down) {
                continue;
            }
            const double dx_up = up.stem_x - plane.origin_x;
            const double dx_down = down.stem_x - plane.origin_x;
            if (std::abs(dx_up - dx_down) <= kTolerance) {
                continue;
            }
            const double slope =
                ((up.head_bounds.min_y - down.head_bounds.max_y) - 2.0 * stem_length) / (dx_up - dx_down);
            if (std::abs(slope) <= kSteepestSlope) {
                candidates.push_back(slope);
            }
        }
    }
    const auto nearness = [current](double c) { return std::tuple(std::abs(c - current), std::abs(c), c); };
    std::ranges::stable_sort(candidates, [&](double a, double b) {
        const auto [a0, a1, a2] = nearness(a);
        const auto [b0, b1, b2] = nearness(b);
        if (base::total_order(a0, b0) != 0) {
            return total_less(a0, b0);
        }
        if (base::total_order(a1, b1) != 0) {
            return total_less(a1, b1);
        }
        return total_less(a2, b2);
    });
    // Where no slope leaves every stem long enough, the stems that fall short are shortened alike on both sides,
    // at the slope that shortens them least. For a beam between two staves only slopes that do not run against the
    // notes count: its stems point at each other across the beam and are eased most by tilting it against the way
    // the notes go, so that a rising arpeggio from the lower staff into the upper would get a falling beam and read
    // as the opposite figure. A level beam is always among the candidates.
    const Contour contour = kneed_between_staves(members) ? notes_contour(members) : Contour::Level;
    std::optional<std::pair<double, Window>> least_violating;
    double least_violation = 0.0;
    for (const double slope : candidates) {
        const Window window = stem_window(stem_length, plane, slope, members);
        if (window.feasible()) {
            plane.slope = slope;
            clamp_into(plane.origin_y, window);
            return true;
        }
        if (runs_against(slope, contour)) {
            continue;
        }
        // The candidates are already in (|c − s|, |c|, c) order, so only a strictly smaller violation replaces
        // the best so far.
        const double violation = window.low - window.high;
        if (!least_violating || total_less(violation, least_violation)) {
            least_violating = std::pair(slope, window);
            least_violation = violation;
        }
    }
    plane.slope = least_violating->first;
    plane.origin_y = (least_violating->second.low + least_violating->second.high) / 2.0;
    return false;
}

namespace {

// The plane the group settles on with the beams drawn along it; see `solve_beam_group_with_hint`.
std::optional<Solved> solve(std::span<const BeamMember> members, std::span<const shape::EngravingShape> obstacles,
                            const style::LayoutStyle& style, const std::optional<BeamPlane>& hint, BeamStroke stroke) {
    if (members.empty() || (members.size() == 1 && !lone_member_draws(members.front()))) {
        return std::nullopt;
    }
    if (!std::isfinite(stroke.thickness) || !(stroke.thickness > 0.0) || !std::isfinite(stroke.gap) ||
        stroke.gap < 0.0) {
        return std::nullopt;
    }
    const double stem_length = style.stem_length;
    const BeamDrawing drawing{style.hook_length, stroke.thickness, stroke.gap};
    const bool stems_up = group_stems_up(members);
    const auto direction = stems_up ? shape::MoveDirection::Up : shape::MoveDirection::Down;

    const bool hinted = hint && hint->is_finite();
    BeamPlane plane;
    bool constrained = false;
    if (hinted) {
        plane = *hint;
    } else {
        const FittedLine line = fit_nominal_tips(members, stem_length);
        const double slope = std::clamp(line.slope, -kSteepestSlope, kSteepestSlope);
        plane = {members.front().stem_x, line.mean_y - line.mean_x * slope, slope};
        constrained = !enforce_minimum_stems(stem_length, plane, members);
    }

    if (obstacles.empty() || hinted) {
        auto beams = draw(members, plane, drawing);
        if (!beams) {
            return std::nullopt;
        }
        if (!obstacles.empty() &&
            obstacle_displacement(beams->composite, obstacles, direction, style.beam_obstacle) > kTolerance) {
            return std::nullopt;
        }
        return Solved{plane, std::move(*beams), 0, constrained};
    }

    const std::uint16_t limit = style.solver_limits.beam_shifts;
    for (std::uint16_t shifts = 0;; ++shifts) {
        auto beams = draw(members, plane, drawing);
        if (!beams) {
            return std::nullopt;
        }
        const double displacement = obstacle_displacement(beams->composite, obstacles, direction, style.beam_obstacle);
        if (displacement <= kTolerance) {
            return Solved{plane, std::move(*beams), shifts, constrained};
        }
        if (shifts == limit) {
            return Solved{plane, std::move(*beams), limit, true};
        }
        plane.origin_y += stems_up ? -displacement : displacement;
        if (!enforce_minimum_stems(stem_length, plane, members)) {
            constrained = true;
        }
    }
}

}  // namespace

std::optional<BeamGroupSolution> solve_beam_group_with_hint(std::span<const BeamMember> members,
                                                            std::span<const shape::EngravingShape> obstacles,
                                                            const style::LayoutStyle& style,
                                                            const std::optional<BeamPlane>& hint, BeamStroke stroke) {
    const auto solved = solve(members, obstacles, style, hint, stroke);
    if (!solved) {
        return std::nullopt;
    }
    return solution(members, *solved);
}

std::optional<SolvedBeamPlane> solve_beam_plane(std::span<const BeamMember> members,
                                                std::span<const shape::EngravingShape> obstacles,
                                                const style::LayoutStyle& style, BeamStroke stroke) {
    const auto solved = solve(members, obstacles, style, std::nullopt, stroke);
    if (!solved) {
        return std::nullopt;
    }
    return SolvedBeamPlane{solved->plane, solved->constrained};
}

std::optional<BeamPlaneLockFailure> beam_plane_lock_failure(std::span<const BeamMember> members,
                                                            std::span<const shape::EngravingShape> obstacles,
                                                            const style::LayoutStyle& style, const BeamPlane& plane,
                                                            BeamStroke stroke) {
    if (!plane.is_finite()) {
        return BeamPlaneLockFailure::NotFinite;
    }
    const double stem_length = style.stem_length;
    for (const BeamMember& member : members) {
        const double tip = plane.y_at(member.stem_x);
        const bool too_short = member.stem_down ? tip < member.head_bounds.max_y + stem_length - kTolerance
                                                : tip > member.head_bounds.min_y - stem_length + kTolerance;
        if (too_short) {
            return BeamPlaneLockFailure::MinimumStemLength;
        }
    }
    const auto beams = draw(members, plane, {style.hook_length, stroke.thickness, stroke.gap});
    if (!beams) {
        return BeamPlaneLockFailure::NotFinite;
    }
    const auto direction = group_stems_up(members) ? shape::MoveDirection::Up : shape::MoveDirection::Down;
    for (const shape::EngravingShape& obstacle : obstacles) {
        if (obstacle_displacement(beams->composite, std::span(&obstacle, 1), direction, style.beam_obstacle) >
            kTolerance) {
            return BeamPlaneLockFailure::ObstacleClearance;
        }
    }
    return std::nullopt;
}

}  // namespace stavel_layout::beams
