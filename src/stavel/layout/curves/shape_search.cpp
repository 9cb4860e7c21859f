#include "stavel/layout/curves/shape_search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>

#include "base/checked.h"
#include "base/invariant.h"
#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::curves {

namespace {

using shape::total_less;

constexpr std::array<double, 7> kAnchorInsetOffsets{0.0, -0.0125, 0.0125, -0.025, 0.025, -0.0375, 0.0375};

// How far a slur's ends may move inward, in staff spaces of its staff: none, since an end that leaves its note's side
// stands over whatever follows it, the next note's accidental or the tie leaving the last note, and reads as
// belonging to it. A slur that needs more room rises or lifts its ends instead.
constexpr double kSlurEndInwardLimit = 0.0;

// How far one end of a slur rises alone for an obstacle beside it, as a share of how far both ends may lift: beyond
// it the arch rises too, so that an end does not hang high over its note for the sake of a steep corner.
constexpr double kLoneEndLiftShare = 0.5;

// How far from a slur's end, in staff spaces of its staff, an obstacle counts as standing beside that end: about a
// notehead and the accidental before it. Further in, the arch passes over it.
constexpr double kEndNeighbourhood = 1.5;

// How far the last end of a short slur may draw in along its note for an obstacle beside it that rising alone does
// not clear, in staff spaces of its staff: off the note's stem or ledger line by about a stem's width and a gap, so
// that it stands beside the head instead of dropping to the stem's tip or beam, and no further, so that it stays with
// its note.
constexpr double kEndDrawLimit = 0.25;
constexpr double kEndDrawStep = 0.05;  ///< per repair, in staff spaces

// The longest slur, in staff spaces of its staff, whose end draws in: about a stem's length. A longer slur meets the
// stem's tip at a gentle slope and ends there, as engravers end a slur on the stem side of its note.
constexpr double kShortSlurSpan = 3.5;

enum class CurveEnd { Start, End };

// The shape parameters of one attempt.
struct Params {
    double height = 0.0;
    double start_extra = 0.0;
    double end_extra = 0.0;
    double start_lift = 0.0;  ///< how far the start moves away from the notes
    double end_lift = 0.0;
    double squeeze = 0.0;
    double start_shift = 0.0;
    double end_shift = 0.0;
    friend bool operator==(const Params&, const Params&) = default;
};

// The two ends count as one lift of their mean height.
double mean_lift(const Params& p) {
    return (p.start_lift + p.end_lift) / 2.0;
}

struct Record {
    double score = 0.0;
    std::size_t pair = 0;
    CurveSolution solution;
    double distance = 0.0;
    std::uint32_t trial = 0;
    bool coherent = false;
    Params params;       ///< the shape parameters of the trial
    double inset = 0.0;  ///< and its inset
};

// Where a pair's curve begins and how far each repair may take it; ties and slurs differ.
struct PairSteps {
    double h0 = 0.0;  ///< the natural height
    double cap = 0.0;
    double lift_limit = 0.0;
    double start_lift_limit = 0.0;  ///< the lift limit, or more for a slur piece's free end at a system break
    double end_lift_limit = 0.0;
    double step_a = 0.0;         ///< squeeze per unit of violation
    double squeeze_limit = 0.0;  ///< how far the ends may move inward
    double step_b = 0.0;         ///< lift per unit of violation
    double step_c = 0.0;         ///< height per unit of violation
    double inset_base = 0.0;
};

// What the repairs of one attempt with locked ends have learnt about the sides its groups are cleared on.
struct GroupSides {
    std::set<CurveObstacleGroup> away_only;  ///< cleared away from the notes alone
    std::uint32_t raises = 0;                ///< repairs that raised the arch away from the notes
    /// The groups that lowered the arch, each with the count of raises before its last lowering.
    std::map<CurveObstacleGroup, std::uint32_t> lowered;
};

// With locked ends, a group that meets the trial at the very point and just as deep as before the last repair moved
// the arch meets it at a locked end, where no arch can reach.
bool meets_at_a_locked_end(const CurveViolation& v, const std::optional<CurveViolation>& before_move) {
    return before_move && v.group && before_move->group == v.group && before_move->distance == v.distance &&
           before_move->witness == v.witness;
}

// What one repair did to the trial's parameters.
struct Repair {
    bool group_joined = false;  ///< a group is now only to be cleared away from the staff
    bool attempt_over = false;
};

// The violation lies inside the span of the trial's ends and asks for a move up.
bool inside_span(const CurveViolation& v, Point s1, Point e1) {
    return v.direction == MoveDirection::Up && v.witness.x > s1.x + 1e-9 && v.witness.x < e1.x - 1e-9;
}

}  // namespace

CurveSettings CurveSettings::of(const CurveInput& input, const EngravingDefaults& defaults, const LayoutStyle& style) {
    const double s = input.staff_scale;
    CurveSettings settings;
    if (input.is_slur) {
        settings.end_thickness = s * defaults.slur_endpoint_thickness;
        settings.mid_thickness = s * defaults.slur_midpoint_thickness;
        settings.clearance = s * style.slur_obstacle;
        settings.raised_clearance = std::fmax(settings.clearance, s / 2.0);
        settings.trial_budget = style.solver_limits.slur_trials;
    } else {
        settings.end_thickness = s * defaults.tie_endpoint_thickness;
        settings.mid_thickness = s * defaults.tie_midpoint_thickness;
        settings.clearance = s * style.tie_obstacle;
        settings.raised_clearance = settings.clearance;
        settings.trial_budget = style.solver_limits.tie_trials;
    }
    return settings;
}

double slur_arc_height_cap(double a, double b, double c) {
    const double h = std::fmin(std::clamp(2.5 * a, 4.0, 6.0), b);
    const double g = std::clamp((b / c - 16.0) * 0.125, 0.0, 1.0);
    return h + (std::fmin(std::fmax(a, 3.0 * c), b) - h) * g;
}

bool is_coherent_pair(const CurveInput& input, const CurveSolution& solution) {
    if (std::fabs(solution.start_point.y - solution.end_point.y) <= 1e-9) {
        return true;
    }
    const CurveEndpoint& start = input.start;
    const CurveEndpoint& end = input.end;
    if (end.size() != 2 || end.owner(0) != end.owner(1)) {
        return false;
    }
    const bool two = start.size() == 2;
    const bool three = start.size() == 3 && start.candidate(1).y == start.candidate(2).y &&
                       start.candidate(2).x > start.candidate(1).x && start.owner(1) == start.owner(2);
    if (!two && !three) {
        return false;
    }
    if (start.owner(0) != start.owner(1)) {
        return false;
    }
    const std::size_t start_index = three && solution.start_index == 2 ? 1 : solution.start_index;
    if (solution.end_index != start_index || solution.start_index >= start.size() || solution.end_index >= end.size()) {
        return false;
    }
    const double lift_start = solution.start_point.y - start.candidate(solution.start_index).y;
    const double lift_end = solution.end_point.y - end.candidate(solution.end_index).y;
    return std::fabs(lift_start - lift_end) <= 1e-9;
}

namespace {

// One call of the search: the input checked, its settings and the slots that the pairs compete for.
class ShapeSearch {
  public:
    ShapeSearch(const CurveInput& input, std::span<const CurveObstacle> obstacles, const EngravingDefaults& defaults,
                const LayoutStyle& style, CurveSearchFlags flags, std::optional<CurveForcedPair> forced,
                CurveSearchSummary* summary = nullptr)
        : in_(input),
          obstacles_(obstacles),
          defaults_(defaults),
          style_(style),
          flags_(flags),
          forced_(forced),
          summary_(summary),
          settings_(CurveSettings::of(input, defaults, style)),
          sigma_(curve_sign(input)),
          away_(away_direction(input)) {}

    std::optional<CurveSolution> run();
    std::optional<CurveSolution> run_won_by_forced_pair(const CurveSearchSummary* others);

  private:
    enum class PairEnd { Next, StopSearch };

    bool validate();
    bool pair_searched(std::size_t i, std::size_t j) const;
    std::optional<CurveSolution> finish_search(bool perfect);
    double pair_score_bound(std::size_t i, std::size_t j) const;
    bool cannot_beat_certified(const Params& p, const PairSteps& steps, Point start, Point end, std::size_t pair_index,
                               bool ignoring) const;
    PairEnd solve_pair(std::size_t i, std::size_t j, std::size_t pair_index);
    PairSteps pair_steps(double dx, double dy, bool anchor_pair) const;
    double trial_inset(std::uint32_t t, bool anchor_pair, double inset_base) const;
    Cubic trial_cubic(Point s1, Point e1, const Params& p, double inset, bool anchor_pair) const;
    std::optional<CurveViolation> trial_violation(const EngravingShape& shape, CurveViolationContext ctx) const;
    double trial_score(Point start, Point end, Point s1, Point e1, const Params& p, double h0, bool level_first) const;
    double break_end_lift_limit(const CurveEndpoint& e, std::size_t index, double lift_limit) const;
    std::optional<CurveEnd> end_beside(const CurveViolation& v, const PairSteps& steps, Point s1, Point e1) const;
    Repair repair(Params& p, const CurveViolation& v, const PairSteps& steps, Point start, Point end, Point s1,
                  Point e1, GroupSides& sides) const;
    const EngravingShape* floor_shape(std::optional<ObjectId> skip_start, std::optional<ObjectId> skip_end,
                                      bool routed_pair);
    bool better_clear(const Record& candidate, const std::optional<Record>& held) const;
    void offer_clear(std::optional<Record>& slot, Record record) const;
    void offer_blocked(Record record);
    static bool better_uncertified(const Record& a, const Record& b);
    std::optional<CurveSolution> select();
    std::optional<CurveSolution> trial_no_worse(const Record& record, const Params& p);
    void lower_unneeded_lifts(Record& record);
    void finish_staff_lines(CurveSolution& solution) const;
    void finish_depth_cap(CurveSolution& solution) const;
    bool repaint(CurveSolution& solution, const Cubic& centre) const;

    const CurveInput& in_;
    std::span<const CurveObstacle> obstacles_;
    const EngravingDefaults& defaults_;
    const LayoutStyle& style_;
    CurveSearchFlags flags_;
    std::optional<CurveForcedPair> forced_;
    CurveSearchSummary* summary_;
    CurveSettings settings_;
    double sigma_;
    MoveDirection away_;

    bool routed_usable_ = false;
    bool level_mode_ = false;
    std::vector<CurveObstacle> listed_;     // other curves, checked one by one with the raised clearance
    std::vector<bool> is_listed_;           // parallel to obstacles_
    std::vector<CurveObstacle> corridors_;  // ties only

    std::optional<Record> certified_;
    std::optional<Record> cleared_ignoring_;
    std::optional<Record> blocked_;
    std::optional<Record> best_uncertified_;

    // The floor shapes met so far, by the owners left out and whether the routed obstacle is local; pairs whose
    // candidates share owners share a floor and its collision structures.
    std::map<std::tuple<std::optional<ObjectId>, std::optional<ObjectId>, bool>, std::optional<EngravingShape>> floors_;
};

bool ShapeSearch::validate() {
    std::size_t routed = 0;
    for (const CurveObstacle& o : obstacles_) {
        routed += o.routing == CurveObstacleRouting::Routed ? 1 : 0;
    }
    if (in_.routed_pair) {
        routed_usable_ = routed == 1 && std::any_of(obstacles_.begin(), obstacles_.end(), [&](const CurveObstacle& o) {
                             return o.routing == CurveObstacleRouting::Routed && o.owner == in_.routed_pair->obstacle;
                         });
    }
    const double s = in_.staff_scale;
    if (!std::isfinite(s) || !(s > 0.0) || !(settings_.end_thickness > 0.0) ||
        !(settings_.mid_thickness > settings_.end_thickness)) {
        return false;
    }
    const auto endpoint_ok = [](const CurveEndpoint& e) {
        return e.size() > 0 && e.owners && e.owners->size() == e.size() && (!e.anchor || *e.anchor < e.size());
    };
    if (!endpoint_ok(in_.start) || !endpoint_ok(in_.end)) {
        return false;
    }
    const auto in_range = [&](std::size_t i, std::size_t j) { return i < in_.start.size() && j < in_.end.size(); };
    if (forced_ && (!in_.is_slur || !in_range(forced_->start, forced_->end))) {
        return false;
    }
    if (const auto& p = in_.preferred_pair) {
        if (!in_.linked_pair || in_.linked_pair->start != p->start || in_.linked_pair->end != p->end ||
            p->alternative_start == p->start || p->alternative_start >= in_.start.size() ||
            in_.start.owner(p->alternative_start) != p->alternative_owner || !in_.above || in_.endpoints_locked ||
            in_.line_style.kind != CurveLineKind::Solid) {
            return false;
        }
    }
    if (const auto& r = in_.routed_pair) {
        if (!in_.is_slur || in_.is_segment || !in_.above || in_.endpoints_locked ||
            in_.line_style.kind != CurveLineKind::Solid || !in_range(r->start, r->end) || !routed_usable_) {
            return false;
        }
    }
    if (const auto& l = in_.linked_pair) {
        if (!in_.is_slur || in_.is_segment || !in_range(l->start, l->end)) {
            return false;
        }
    }

    is_listed_.assign(obstacles_.size(), false);
    if (settings_.raised_clearance > settings_.clearance + 1e-9 && !in_.endpoints_locked) {
        for (std::size_t k = 0; k < obstacles_.size(); ++k) {
            const CurveObstacle& o = obstacles_[k];
            if (o.routing == CurveObstacleRouting::Floor && coarse_single(o)) {
                is_listed_[k] = true;
                listed_.push_back(o);
            }
        }
    }
    if (!in_.is_slur) {
        for (const CurveObstacle& o : obstacles_) {
            if (o.routing == CurveObstacleRouting::Corridor) {
                corridors_.push_back(o);
            }
        }
    }
    const auto has_owner = [](const CurveEndpoint& e) {
        return std::any_of(e.owners->begin(), e.owners->end(), [](const auto& o) { return o.has_value(); });
    };
    level_mode_ = !in_.is_slur && !corridors_.empty() && has_owner(in_.start) && has_owner(in_.end) &&
                  std::fabs(in_.start.candidate(0).y - in_.end.candidate(0).y) <= 1e-9;
    return true;
}

const EngravingShape* ShapeSearch::floor_shape(std::optional<ObjectId> skip_start, std::optional<ObjectId> skip_end,
                                               bool routed_pair) {
    const auto [it, fresh] = floors_.try_emplace({skip_start, skip_end, routed_pair});
    auto& cached = it->second;
    if (fresh) {
        std::vector<const EngravingShape*> shapes;
        for (std::size_t k = 0; k < obstacles_.size(); ++k) {
            const CurveObstacle& o = obstacles_[k];
            const bool floor =
                o.routing == CurveObstacleRouting::Floor || (o.routing == CurveObstacleRouting::Routed && !routed_pair);
            if (!floor || is_listed_[k] || (skip_start && o.owner == *skip_start) ||
                (skip_end && o.owner == *skip_end)) {
                continue;
            }
            shapes.push_back(&o.shape);
        }
        cached = shapes.empty() ? std::nullopt : EngravingShape::combined_shapes(shapes);
    }
    return cached ? &*cached : nullptr;
}

bool ShapeSearch::better_clear(const Record& candidate, const std::optional<Record>& held) const {
    if (!held) {
        return true;
    }
    if (level_mode_ && candidate.coherent != held->coherent) {
        return candidate.coherent;
    }
    if (total_less(candidate.score, held->score)) {
        return true;
    }
    if (total_less(held->score, candidate.score)) {
        return false;
    }
    return candidate.pair < held->pair;
}

void ShapeSearch::offer_clear(std::optional<Record>& slot, Record record) const {
    if (better_clear(record, slot)) {
        slot = std::move(record);
    }
}

void ShapeSearch::offer_blocked(Record record) {
    bool better = !blocked_;
    if (!better) {
        const Record& held = *blocked_;
        if (level_mode_ && record.coherent != held.coherent) {
            better = record.coherent;
        } else if (total_less(record.distance, held.distance) || total_less(held.distance, record.distance)) {
            better = total_less(record.distance, held.distance);
        } else if (total_less(record.score, held.score) || total_less(held.score, record.score)) {
            better = total_less(record.score, held.score);
        } else {
            better = record.pair < held.pair;
        }
    }
    if (better) {
        blocked_ = std::move(record);
    }
}

bool ShapeSearch::better_uncertified(const Record& a, const Record& b) {
    if (total_less(a.distance, b.distance) || total_less(b.distance, a.distance)) {
        return total_less(a.distance, b.distance);
    }
    if (total_less(a.score, b.score) || total_less(b.score, a.score)) {
        return total_less(a.score, b.score);
    }
    if (a.pair != b.pair) {
        return a.pair < b.pair;
    }
    return a.trial < b.trial;
}

PairSteps ShapeSearch::pair_steps(double dx, double dy, bool anchor_pair) const {
    const double s = in_.staff_scale;
    PairSteps steps;
    if (in_.is_slur) {
        const double length = anchor_pair ? std::hypot(dx, dy) : dx;
        steps.h0 = s * std::sqrt(length / (4.0 * s));
        steps.cap = flags_.full_rise ? std::fmin(std::clamp(2.5 * steps.h0, 4.0, 6.0), dx)
                                     : slur_arc_height_cap(steps.h0, dx, s);
        if (in_.endpoints_locked) {
            steps.cap = std::fmax(steps.cap, std::fabs(dy));
        }
        const double f = flags_.full_rise ? 0.0 : std::clamp((dx / s - 16.0) * 0.125, 0.0, 1.0);
        const double base = std::fmax(2.5 * steps.h0, 2.5);
        steps.lift_limit = base + f * (1.5 * s - base);
        steps.step_a = 0.05;
        steps.squeeze_limit = std::fmin(0.2 * dx, kSlurEndInwardLimit * s);
        steps.step_b = 0.12;
        steps.step_c = 0.72;
        steps.inset_base = anchor_pair ? 0.25 : 0.28;
    } else {
        steps.h0 = std::clamp(0.12 * dx, 0.55, 1.35);
        steps.cap = std::fmax(4.0 * steps.h0, 3.0);
        steps.lift_limit = std::fmax(5.0 * steps.h0, 6.0);
        steps.step_a = 0.1;
        steps.squeeze_limit = 0.2 * dx;
        steps.step_b = 0.42;
        steps.step_c = 0.32;
        steps.inset_base = 0.34;
    }
    return steps;
}

// How far the control points sit in from the ends, swept over successive trials of an anchored pair.
double ShapeSearch::trial_inset(std::uint32_t t, bool anchor_pair, double inset_base) const {
    if (flags_.tight_inset) {
        return 0.18;
    }
    const double offset = anchor_pair ? kAnchorInsetOffsets[t % 7] : (static_cast<double>(t % 7) - 3.0) * 0.0125;
    return std::clamp(inset_base + offset, 0.18, 0.44);
}

// The centre line of a trial: raised along the chord's normal for an anchored pair, else straight up or down.
Cubic ShapeSearch::trial_cubic(Point s1, Point e1, const Params& p, double inset, bool anchor_pair) const {
    const double h1 = sigma_ * (p.height + p.start_extra);
    const double h2 = sigma_ * (p.height + p.end_extra);
    const Point d{e1.x - s1.x, e1.y - s1.y};
    const double chord = std::hypot(d.x, d.y);
    Cubic cubic{};
    if (anchor_pair && std::isfinite(chord) && chord > 1e-9) {
        const Point n{-d.y / chord, d.x / chord};
        cubic = {s1,
                 {s1.x + inset * d.x + h1 * n.x, s1.y + inset * d.y + h1 * n.y},
                 {s1.x + (1.0 - inset) * d.x + h2 * n.x, s1.y + (1.0 - inset) * d.y + h2 * n.y},
                 e1};
    } else {
        cubic = {s1, {s1.x + inset * d.x, s1.y + h1}, {e1.x - inset * d.x, e1.y + h2}, e1};
    }
    if (in_.is_slur) {
        cubic = capped_to_chord_depth(cubic);
    }
    return cubic;
}

// The worst violation of a trial shape: the exact pass first, then the one that counts approximation errors,
// then a tie's corridors.
std::optional<CurveViolation> ShapeSearch::trial_violation(const EngravingShape& shape,
                                                           CurveViolationContext ctx) const {
    std::optional<CurveViolation> violation = curve_candidate_violation(shape, ctx);
    if (!violation) {
        ctx.second_pass = true;
        violation = curve_candidate_violation(shape, ctx);
    }
    if (!violation && !corridors_.empty()) {
        violation = candidate_corridor_violation(shape, corridors_, settings_.clearance);
    }
    return violation;
}

// Distance from the first candidates, the moves of the ends and the change of height, all counted against a trial.
double ShapeSearch::trial_score(Point start, Point end, Point s1, Point e1, const Params& p, double h0,
                                bool level_first) const {
    double score = 0.25 * (std::hypot(start.x - in_.start.candidate(0).x, start.y - in_.start.candidate(0).y) +
                           std::hypot(end.x - in_.end.candidate(0).x, end.y - in_.end.candidate(0).y)) +
                   (p.start_shift + p.end_shift + 2.0 * p.squeeze) / 2.0 + mean_lift(p) + std::fabs(p.height - h0) +
                   p.start_extra + p.end_extra;
    if (!in_.is_slur && level_first) {
        score += std::fabs(s1.y - e1.y);
    }
    return score;
}

// How far an end of the pair may lift: a slur piece's free end at a system break stands over no note of its own,
// only over what begins or ends the system, so it may also rise a staff's height above the line the piece's ends were
// drawn on, to clear the first or last notes' marks.
double ShapeSearch::break_end_lift_limit(const CurveEndpoint& e, std::size_t index, double lift_limit) const {
    const bool break_end = in_.is_slur && in_.is_segment && e.size() == 1 && !e.owner(index);
    return break_end ? lift_limit + std::fmax(style_.staff_height, 0.0) * in_.staff_scale : lift_limit;
}

// The end of a slur beside which an obstacle stands, close to it and outside the control points: the arc there is
// carried by that end, so raising it, rather than the whole arch, clears the obstacle without making the slur tall, and
// the other end has no reason to leave its note. None for a tie, whose ends stay level, and for an obstacle between the
// control points or an end that may not move.
std::optional<CurveEnd> ShapeSearch::end_beside(const CurveViolation& v, const PairSteps& steps, Point s1,
                                                Point e1) const {
    if (!in_.is_slur) {
        return std::nullopt;
    }
    const double reach = std::fmin(steps.inset_base * (e1.x - s1.x), kEndNeighbourhood * in_.staff_scale);
    if (v.witness.x < s1.x + reach && v.witness.x <= e1.x - reach && in_.start_unlocked()) {
        return CurveEnd::Start;
    }
    if (v.witness.x > e1.x - reach && v.witness.x >= s1.x + reach && in_.end_unlocked()) {
        return CurveEnd::End;
    }
    return std::nullopt;
}

// Moves the parameter that the violation names: raises or bends the curve for an obstacle under it, shifts an end
// for one routed to a side, and for a group flattens first and then clears it from away only.
Repair ShapeSearch::repair(Params& p, const CurveViolation& v, const PairSteps& steps, Point start, Point end, Point s1,
                           Point e1, GroupSides& sides) const {
    const double s = in_.staff_scale;
    const double dx = end.x - start.x;
    const double k = std::clamp(v.distance, 0.08, 1.5);
    Repair done;
    if (flags_.arch_retry) {
        // The end is locked here, so only the start moves.
        const double raised = std::fmin(p.start_lift + k, std::fmin(steps.lift_limit, std::fmax(start.y - end.y, 0.0)));
        if (!inside_span(v, s1, e1) || !(raised > p.start_lift)) {
            done.attempt_over = true;
        } else {
            p.start_lift = raised;
            p.end_lift = raised;
        }
    } else if (!v.group) {
        switch (v.routing) {
            case CurveObstacleRouting::Floor:
            case CurveObstacleRouting::Local:
            case CurveObstacleRouting::Routed: {
                base::invariant(shape::is_vertical(v.direction), "endpoint routing keeps its exact movement axis");
                const std::optional<CurveEnd> beside = end_beside(v, steps, s1, e1);
                if (beside) {
                    // That end alone rises by the whole move, as far as it may alone; a free end at a system break
                    // hangs over no note, and may rise alone as far as it may rise at all.
                    const bool at_start = *beside == CurveEnd::Start;
                    double& lift = at_start ? p.start_lift : p.end_lift;
                    const double limit = at_start ? steps.start_lift_limit : steps.end_lift_limit;
                    const bool break_end = limit > steps.lift_limit;
                    const double alone = std::fmin(lift + k, break_end ? limit : steps.lift_limit * kLoneEndLiftShare);
                    if (alone > lift) {
                        lift = alone;
                        break;
                    }
                    // Risen as far as it may alone, the last end of a short slur, where a grace note's slur meets
                    // its main note, draws in along that note instead. A start stays: on the stem side of its note
                    // it begins at the stem's tip, and drawn in it would hug the stem.
                    if (!at_start && dx <= kShortSlurSpan * s) {
                        const double drawn = std::min({p.end_shift + kEndDrawStep * s, kEndDrawLimit * s, dx / 4.0});
                        if (drawn > p.end_shift) {
                            p.end_shift = drawn;
                            break;
                        }
                    }
                }
                if (!in_.is_slur || p.height < steps.cap - 1e-9) {
                    p.height = std::fmin(p.height + k * steps.step_c, steps.cap);
                } else {
                    const double limit = std::fmin(s, std::fmax(dx - p.height, 0.0));
                    double& extra = v.witness.x > (s1.x + e1.x) / 2.0 ? p.end_extra : p.start_extra;
                    extra = std::fmin(extra + k * steps.step_c, limit);
                }
                if (beside != CurveEnd::End) {
                    p.start_lift = std::fmin(p.start_lift + k * steps.step_b, steps.start_lift_limit);
                }
                if (beside != CurveEnd::Start) {
                    p.end_lift = std::fmin(p.end_lift + k * steps.step_b, steps.end_lift_limit);
                }
                if (!flags_.tight_inset) {
                    p.squeeze = std::fmin(p.squeeze + k * steps.step_a, steps.squeeze_limit);
                }
                break;
            }
            case CurveObstacleRouting::StartSide:
                base::invariant(v.direction == MoveDirection::Right, "endpoint routing keeps its exact movement axis");
                p.start_shift = std::fmin(p.start_shift + k, dx / 4.0);
                break;
            case CurveObstacleRouting::EndSide:
                base::invariant(v.direction == MoveDirection::Left, "endpoint routing keeps its exact movement axis");
                p.end_shift = std::fmin(p.end_shift + k, dx / 4.0);
                break;
            case CurveObstacleRouting::Corridor:
                base::invariant(false, "endpoint routing keeps its exact movement axis");
                break;
        }
    } else if (v.direction == away_) {
        p.height = std::fmin(p.height + k * steps.step_c, steps.cap);
        ++sides.raises;
    } else {
        // A group that clears more cheaply on the notes' side lowers the arch; when it asks again after another group
        // has raised the arch since, the two would take turns to the end of the trial budget, so from then on it is
        // cleared away from the notes as well.
        const double floor_height = std::fmax(settings_.mid_thickness, 0.08);
        const auto [last, first_lowering] = sides.lowered.try_emplace(*v.group, sides.raises);
        const bool taking_turns = !first_lowering && last->second != sides.raises;
        last->second = sides.raises;
        if (p.height > floor_height + 1e-9 && !taking_turns) {
            p.height = std::fmax(p.height - k * steps.step_c, floor_height);
        } else {
            done.group_joined = sides.away_only.insert(*v.group).second;
            const double k_away = std::clamp(v.away_distance, 0.08, 1.5);
            p.height = std::fmin(p.height + k_away * steps.step_c, steps.cap);
        }
    }
    return done;
}

ShapeSearch::PairEnd ShapeSearch::solve_pair(std::size_t i, std::size_t j, std::size_t pair_index) {
    const Point start = in_.start.candidate(i);
    const Point end = in_.end.candidate(j);
    const bool anchor_pair = in_.is_slur && in_.start.anchor == i;
    const bool is_routed_pair = in_.routed_pair && in_.routed_pair->start == i && in_.routed_pair->end == j;
    const bool level_first = std::fabs(in_.start.candidate(0).y - in_.end.candidate(0).y) <= 1e-9;
    PairSteps steps = pair_steps(end.x - start.x, end.y - start.y, anchor_pair);
    steps.start_lift_limit = break_end_lift_limit(in_.start, i, steps.lift_limit);
    steps.end_lift_limit = break_end_lift_limit(in_.end, j, steps.lift_limit);

    const std::optional<ObjectId> owner_i = in_.start.owner(i);
    const std::optional<ObjectId> owner_j = in_.end.owner(j);
    const std::vector<CurveObstacleCompound> compounds =
        in_.endpoints_locked ? grouped_local_obstacles(obstacles_, owner_i, owner_j)
                             : individually_routed_obstacles(obstacles_, is_routed_pair);
    std::set<std::size_t> ignored;
    GroupSides sides;
    std::uint64_t total_trials = 0;
    std::optional<Record> pair_best;
    const bool start_free = in_.start_unlocked();
    const bool end_free = in_.end_unlocked();

    const auto finish_pair = [&](bool discard) {
        if (!discard && pair_best && (!best_uncertified_ || better_uncertified(*pair_best, *best_uncertified_))) {
            best_uncertified_ = std::move(pair_best);
        }
    };

    // Each attempt starts from the natural shape; one that stagnates on an obstacle ignores it and starts again.
    while (true) {
        Params p;
        p.height = std::fabs(in_.extra_height) + steps.h0;
        int stagnation = 0;
        sides = GroupSides{};
        std::optional<CurveViolation> before_move;
        bool restart = false;
        std::uint32_t t = 0;
        for (;; ++t) {
            const Point s1 =
                start_free ? Point{start.x + p.squeeze + p.start_shift, start.y + sigma_ * p.start_lift} : start;
            const Point e1 = end_free ? Point{end.x - p.squeeze - p.end_shift, end.y + sigma_ * p.end_lift} : end;
            if (e1.x <= s1.x + 1e-9) {
                finish_pair(false);
                return PairEnd::Next;
            }
            if (cannot_beat_certified(p, steps, start, end, pair_index, !ignored.empty())) {
                finish_pair(false);
                return PairEnd::Next;
            }
            const double inset = trial_inset(t, anchor_pair, steps.inset_base);
            const Cubic cubic = trial_cubic(s1, e1, p, inset, anchor_pair);
            auto painted = paint_curve(cubic, in_.line_style, sigma_, settings_.end_thickness, settings_.mid_thickness,
                                       anchor_pair);
            if (!painted) {
                finish_pair(true);
                return PairEnd::Next;
            }

            const std::optional<ObjectId> skip_start = s1 != start ? std::nullopt : owner_i;
            const std::optional<ObjectId> skip_end = e1 != end ? std::nullopt : owner_j;
            const EngravingShape* floor =
                in_.endpoints_locked ? nullptr : floor_shape(skip_start, skip_end, is_routed_pair);
            const std::optional<CurveViolation> violation =
                trial_violation(painted->shape, {.clearance = settings_.clearance,
                                                 .raised_clearance = settings_.raised_clearance,
                                                 .floor = floor,
                                                 .listed = listed_,
                                                 .ignored = &ignored,
                                                 .compounds = compounds,
                                                 .endpoints_locked = in_.endpoints_locked,
                                                 .away_only = &sides.away_only,
                                                 .skip_start_owner = skip_start,
                                                 .skip_end_owner = skip_end,
                                                 .away = away_,
                                                 .second_pass = false});
            if (flags_.arch_retry && total_trials == 0 && t == 0 && !(violation && inside_span(*violation, s1, e1))) {
                finish_pair(true);
                return PairEnd::Next;
            }

            const double score = trial_score(start, end, s1, e1, p, steps.h0, level_first);
            const bool clear = !violation || violation->distance <= 1e-9;
            Record record{.score = score,
                          .pair = pair_index,
                          .solution = CurveSolution{.ribbon = painted->ribbon,
                                                    .start_point = s1,
                                                    .end_point = e1,
                                                    .identity = in_.identity,
                                                    .start_index = i,
                                                    .end_index = j,
                                                    .ribbons = painted->ribbons,
                                                    .shape = painted->shape,
                                                    .witness = std::nullopt,
                                                    .trials = base::saturating_cast<std::uint16_t>(total_trials + t),
                                                    .chord_aligned = anchor_pair,
                                                    .uncertified = !clear || !ignored.empty()},
                          .distance = violation ? violation->distance : 0.0,
                          .trial = static_cast<std::uint32_t>(std::min<std::uint64_t>(total_trials + t, 0xFFFF'FFFFu)),
                          .params = p,
                          .inset = inset};
            record.coherent = level_mode_ && is_coherent_pair(in_, record.solution);

            if (clear) {
                const bool perfect = ignored.empty() && score == 0.0;
                offer_clear(ignored.empty() ? certified_ : cleared_ignoring_, std::move(record));
                finish_pair(false);
                return perfect ? PairEnd::StopSearch : PairEnd::Next;
            }
            base::invariant(violation.has_value(), "a positive violation retains its routing");
            if (violation->routing == CurveObstacleRouting::Corridor) {
                offer_blocked(std::move(record));
                finish_pair(false);
                return PairEnd::Next;
            }
            if (!pair_best || better_uncertified(record, *pair_best)) {
                pair_best = std::move(record);
            }

            const CurveViolation& v = *violation;
            if (meets_at_a_locked_end(v, before_move)) {
                break;
            }
            const Params before = p;
            Repair repaired = repair(p, v, steps, start, end, s1, e1, sides);
            before_move = p == before ? std::nullopt : std::optional<CurveViolation>(v);
            bool stagnated = false;
            if (!repaired.attempt_over) {
                if (p == before && !repaired.group_joined) {
                    if (stagnation > 5) {
                        stagnated = true;
                        repaired.attempt_over = true;
                    } else {
                        ++stagnation;
                    }
                } else {
                    stagnation = 0;
                }
            }
            if (repaired.attempt_over) {
                if (stagnated && v.obstacle && !ignored.contains(*v.obstacle)) {
                    ignored.insert(*v.obstacle);
                    total_trials = std::min<std::uint64_t>(total_trials + t + 1, 65535);
                    restart = true;
                }
                break;
            }
            if (t + 1 >= settings_.trial_budget) {
                break;
            }
        }
        if (!restart) {
            finish_pair(false);
            return PairEnd::Next;
        }
    }
}

bool ShapeSearch::repaint(CurveSolution& solution, const Cubic& centre) const {
    auto painted = paint_curve(centre, in_.line_style, sigma_, settings_.end_thickness, settings_.mid_thickness,
                               solution.chord_aligned);
    if (!painted) {
        return false;
    }
    solution.ribbon = painted->ribbon;
    solution.ribbons = painted->ribbons;
    solution.shape = std::move(painted->shape);
    solution.start_point = centre[0];
    solution.end_point = centre[3];
    return true;
}

void ShapeSearch::finish_staff_lines(CurveSolution& solution) const {
    if (!in_.is_slur || in_.endpoints_locked) {
        return;
    }
    if (!solution.uncertified) {
        if (const auto& l = in_.linked_pair; l && solution.start_point == in_.start.candidate(l->start) &&
                                             solution.end_point == in_.end.candidate(l->end) && in_.end.owner(l->end)) {
            return;
        }
        if (const auto& r = in_.routed_pair; r && solution.start_point == in_.start.candidate(r->start) &&
                                             solution.end_point == in_.end.candidate(r->end) &&
                                             in_.start.owner(r->start) && in_.end.owner(r->end)) {
            return;
        }
    }
    const double s = in_.staff_scale;
    const double d = slur_end_line_clearance(defaults_);
    const double h = std::fmax(style_.staff_height, 0.0);
    // Heights are measured in the end's own staff: its lines lie at whole staff spaces below its top line.
    const auto moved = [&](double y, const std::optional<double>& top) {
        if (!top) {
            return y;
        }
        const double v = (y - *top) / s;
        if (!(v > -d && v < h + d)) {
            return y;
        }
        const double r = v - std::floor(v);
        double down_by = 0.0;
        if (!in_.above) {
            if (r < d) {
                down_by = d - r;
            } else if (r > 1.0 - d) {
                down_by = d + (1.0 - r);
            }
        } else {
            if (r < d) {
                down_by = -(d + r);
            } else if (r > 1.0 - d) {
                down_by = -(r - (1.0 - d));
            }
        }
        return y + s * down_by;
    };
    const Cubic c = solution.centre();
    Point start = c[0];
    Point end = c[3];
    if (in_.start_unlocked()) {
        start.y = moved(start.y, in_.start.staff_top);
    }
    if (in_.end_unlocked()) {
        end.y = moved(end.y, in_.end.staff_top);
    }
    if (start == c[0] && end == c[3]) {
        return;
    }
    Cubic rebuilt{};
    if (!solution.chord_aligned) {
        rebuilt = {
            start, {c[1].x, start.y + (c[1].y - c[0].y)}, {end.x - (c[1].x - c[0].x), end.y + (c[2].y - c[3].y)}, end};
    } else {
        const Point old{c[3].x - c[0].x, c[3].y - c[0].y};
        const double old_len = std::hypot(old.x, old.y);
        double u = 0.25;
        Point n{0.0, 1.0};
        double a = c[1].y - c[0].y;
        double b = c[2].y - c[0].y;
        if (std::isfinite(old_len) && old_len >= 1e-9) {
            n = {-old.y / old_len, old.x / old_len};
            u = std::clamp(((c[1].x - c[0].x) * old.x + (c[1].y - c[0].y) * old.y) / old_len / old_len, 0.18, 0.44);
            a = (c[1].x - c[0].x) * n.x + (c[1].y - c[0].y) * n.y;
            b = (c[2].x - c[0].x) * n.x + (c[2].y - c[0].y) * n.y;
        }
        const Point dn{end.x - start.x, end.y - start.y};
        const double len = std::hypot(dn.x, dn.y);
        const Point nn = std::isfinite(len) && len > 1e-9 ? Point{-dn.y / len, dn.x / len} : n;
        rebuilt = {start,
                   {start.x + u * dn.x + a * nn.x, start.y + u * dn.y + a * nn.y},
                   {start.x + (1.0 - u) * dn.x + b * nn.x, start.y + (1.0 - u) * dn.y + b * nn.y},
                   end};
    }
    CurveSolution copy = solution;
    if (repaint(copy, rebuilt)) {
        solution = std::move(copy);
    }
}

void ShapeSearch::finish_depth_cap(CurveSolution& solution) const {
    if (!in_.is_slur) {
        return;
    }
    const Cubic c = solution.centre();
    const Cubic capped = capped_to_chord_depth(c);
    if (capped == c) {
        return;
    }
    CurveSolution copy = solution;
    if (repaint(copy, capped)) {
        copy.uncertified = true;
        solution = std::move(copy);
    }
}

// The record's trial again with other shape parameters, when that needs no larger move to clear its obstacles, to
// within the precision of collision shapes: none for a certified record.
std::optional<CurveSolution> ShapeSearch::trial_no_worse(const Record& record, const Params& p) {
    const CurveSolution& held = record.solution;
    const std::size_t i = held.start_index;
    const std::size_t j = held.end_index;
    const Point start = in_.start.candidate(i);
    const Point end = in_.end.candidate(j);
    const bool routed_pair = in_.routed_pair && in_.routed_pair->start == i && in_.routed_pair->end == j;
    const Point s1{start.x + p.squeeze + p.start_shift, start.y + sigma_ * p.start_lift};
    const Point e1{end.x - p.squeeze - p.end_shift, end.y + sigma_ * p.end_lift};
    auto painted = paint_curve(trial_cubic(s1, e1, p, record.inset, held.chord_aligned), in_.line_style, sigma_,
                               settings_.end_thickness, settings_.mid_thickness, held.chord_aligned);
    if (!painted) {
        return std::nullopt;
    }
    const std::optional<ObjectId> skip_start = s1 != start ? std::nullopt : in_.start.owner(i);
    const std::optional<ObjectId> skip_end = e1 != end ? std::nullopt : in_.end.owner(j);
    const std::vector<CurveObstacleCompound> compounds = individually_routed_obstacles(obstacles_, routed_pair);
    const std::set<std::size_t> ignored;
    std::set<CurveObstacleGroup> away_only;
    const double allowed = record.solution.uncertified ? record.distance + kCurvePrecision * in_.staff_scale : 1e-9;
    const std::optional<CurveViolation> violation =
        trial_violation(painted->shape, {.clearance = settings_.clearance,
                                         .raised_clearance = settings_.raised_clearance,
                                         .floor = floor_shape(skip_start, skip_end, routed_pair),
                                         .listed = listed_,
                                         .ignored = &ignored,
                                         .compounds = compounds,
                                         .endpoints_locked = false,
                                         .away_only = &away_only,
                                         .skip_start_owner = skip_start,
                                         .skip_end_owner = skip_end,
                                         .away = away_,
                                         .second_pass = false,
                                         .accepted_up_to = allowed});
    if (violation && !(violation->distance <= allowed)) {
        return std::nullopt;
    }
    CurveSolution solution = held;
    solution.ribbon = painted->ribbon;
    solution.ribbons = painted->ribbons;
    solution.shape = std::move(painted->shape);
    solution.start_point = s1;
    solution.end_point = e1;
    return solution;
}

// The repairs of an arch lift both ends of a slur alike, but an obstacle near one end asks nothing of the other, and an
// end left in mid-air reads as belonging to no note. So each end of the chosen slur goes back down to its note, or
// halfway, under the control point it had, when the curve then clears its obstacles no worse: a certified slur stays
// clear of every obstacle, one that could not clear them touches them no deeper.
void ShapeSearch::lower_unneeded_lifts(Record& record) {
    if (!in_.is_slur || !in_.start_unlocked() || !in_.end_unlocked()) {
        return;
    }
    const auto lower = [&](double Params::*lift, double Params::*extra) {
        const double held = record.params.*lift;
        if (!(held > 0.0)) {
            return;
        }
        for (const double kept : {0.0, held / 2.0}) {
            // The end's control point stays where it was, so the arc keeps its height over the notes between.
            Params lowered = record.params;
            lowered.*lift = kept;
            lowered.*extra += held - kept;
            if (auto solution = trial_no_worse(record, lowered)) {
                record.solution = std::move(*solution);
                record.params = lowered;
                return;
            }
        }
    };
    lower(&Params::start_lift, &Params::start_extra);
    lower(&Params::end_lift, &Params::end_extra);
}

std::optional<CurveSolution> ShapeSearch::select() {
    if (level_mode_ && blocked_ && blocked_->coherent) {
        if (certified_ && !certified_->coherent) {
            certified_.reset();
        }
        if (cleared_ignoring_ && !cleared_ignoring_->coherent) {
            cleared_ignoring_.reset();
        }
    }
    const bool only_blocked = !certified_ && !cleared_ignoring_ && blocked_;
    const Record* chosen = certified_          ? &*certified_
                           : cleared_ignoring_ ? &*cleared_ignoring_
                           : blocked_          ? &*blocked_
                           : best_uncertified_ ? &*best_uncertified_
                                               : nullptr;
    if (chosen == nullptr) {
        return std::nullopt;
    }
    CurveSolution solution = chosen->solution;
    if ((certified_ && chosen == &*certified_) || (best_uncertified_ && chosen == &*best_uncertified_)) {
        Record settled = *chosen;
        lower_unneeded_lifts(settled);
        solution = std::move(settled.solution);
    }
    finish_staff_lines(solution);
    finish_depth_cap(solution);
    if (only_blocked) {
        solution = retry_tie_body_with_fixed_ports(in_, obstacles_, defaults_, style_, solution);
    }
    return solution;
}

// Whether the search tries the pair at all: the forced, routed and linked pairs, a start left of the end and
// anchors matched with anchors.
bool ShapeSearch::pair_searched(std::size_t i, std::size_t j) const {
    if (forced_ && ((i == forced_->start) != (j == forced_->end))) {
        return false;
    }
    if (const auto& r = in_.routed_pair; r && ((i == r->start) != (j == r->end))) {
        return false;
    }
    if (const auto& l = in_.linked_pair; l && i == l->start && j != l->end) {
        return false;
    }
    if (!(in_.start.candidate(i).x + 1e-9 < in_.end.candidate(j).x)) {
        return false;
    }
    return (in_.start.anchor == i) == (in_.end.anchor == j);
}

// The part of every score of the pair that comes from its candidates alone; the shape parameters only add to it.
// Whether nothing the pair tries from here on could replace the certified record, so that its trials need not be
// painted: outside level tie mode the certified record is the answer whenever there is one, and a trial that
// ignores an obstacle is never certified. The repairs only ever add to the shifts, the squeeze and the lifts, and
// the other terms of a score are never negative, so every later score is at least the sum of these terms so far,
// added up in the order of `trial_score`. With free ends the height and the extra heights grow as well: the height
// rises towards its cap and never falls, and the extras grow only once it has stopped, towards a limit that then
// stays, so while the height lies between its natural value and its cap their terms join the sum.
bool ShapeSearch::cannot_beat_certified(const Params& p, const PairSteps& steps, Point start, Point end,
                                        std::size_t pair_index, bool ignoring) const {
    if (level_mode_ || !certified_ || !std::isfinite(certified_->score)) {
        return false;
    }
    if (ignoring) {
        return true;
    }
    double least = 0.25 * (std::hypot(start.x - in_.start.candidate(0).x, start.y - in_.start.candidate(0).y) +
                           std::hypot(end.x - in_.end.candidate(0).x, end.y - in_.end.candidate(0).y)) +
                   (p.start_shift + p.end_shift + 2.0 * p.squeeze) / 2.0 + mean_lift(p);
    // Only a group, which locked ends alone meet, ever lowers the height.
    if (!in_.endpoints_locked && p.height >= steps.h0 && p.height <= steps.cap) {
        least = least + std::fabs(p.height - steps.h0) + p.start_extra + p.end_extra;
    }
    const double held = certified_->score;
    return total_less(held, least) || (!total_less(least, held) && pair_index > certified_->pair);
}

double ShapeSearch::pair_score_bound(std::size_t i, std::size_t j) const {
    const Point a = in_.start.candidate(i);
    const Point b = in_.end.candidate(j);
    const Point a0 = in_.start.candidate(0);
    const Point b0 = in_.end.candidate(0);
    return 0.25 * (std::hypot(a.x - a0.x, a.y - a0.y) + std::hypot(b.x - b0.x, b.y - b0.y));
}

std::optional<CurveSolution> ShapeSearch::run() {
    if (!validate()) {
        return std::nullopt;
    }
    std::size_t pair_index = 0;
    for (std::size_t i = 0; i < in_.start.size(); ++i) {
        for (std::size_t j = 0; j < in_.end.size(); ++j, ++pair_index) {
            if (!pair_searched(i, j)) {
                continue;
            }
            if (!level_mode_ && certified_ && std::isfinite(certified_->score) &&
                !total_less(pair_score_bound(i, j), certified_->score)) {
                continue;
            }
            if (solve_pair(i, j, pair_index) == PairEnd::StopSearch) {
                return finish_search(true);
            }
        }
    }
    return finish_search(false);
}

std::optional<CurveSolution> ShapeSearch::finish_search(bool perfect) {
    if (summary_ != nullptr) {
        summary_->searched = true;
        summary_->ended_perfect = perfect;
        summary_->best_certified_score = certified_ ? std::optional<double>(certified_->score) : std::nullopt;
    }
    return select();
}

// What `run` gives when its answer is a certified solution on the forced pair, and none when it would be anything
// else. The forced pair is searched first: a pair's trials do not depend on the other pairs, so when it certifies
// nothing, the others need no search. Otherwise only the pairs that could still beat its certified record are
// searched, each alone; a pair's every score is at least its bound, and the first pair that beats the record
// settles that the answer lies elsewhere. A summary of the other pairs' search settles it at once: they all come
// before the last pair, and the best certified record among them beats it or nothing of theirs does.
std::optional<CurveSolution> ShapeSearch::run_won_by_forced_pair(const CurveSearchSummary* others) {
    if (!forced_ || !validate() || !pair_searched(forced_->start, forced_->end)) {
        return std::nullopt;
    }
    if (level_mode_) {
        return run();
    }
    const std::size_t forced_index = forced_->start * in_.end.size() + forced_->end;
    const bool forced_perfect = solve_pair(forced_->start, forced_->end, forced_index) == PairEnd::StopSearch;
    if (!certified_) {
        return std::nullopt;
    }
    const Record forced = *certified_;
    // As `better_clear` ranks clear records outside level tie mode, which only ties use.
    const auto beats_forced = [&](double score, std::size_t pair) {
        if (total_less(score, forced.score) || total_less(forced.score, score)) {
            return total_less(score, forced.score);
        }
        return pair < forced.pair;
    };
    // The pairs in search order, up to the one whose perfect trial would end the search.
    const std::size_t pairs = in_.start.size() * in_.end.size();
    if (others != nullptr && others->searched && forced_index + 1 == pairs) {
        if (others->ended_perfect ||
            (others->best_certified_score && !total_less(forced.score, *others->best_certified_score))) {
            return std::nullopt;
        }
        return select();
    }
    for (std::size_t pair_index = 0; pair_index < pairs; ++pair_index) {
        if (pair_index == forced_index) {
            if (forced_perfect) {
                break;
            }
            continue;
        }
        const std::size_t i = pair_index / in_.end.size();
        const std::size_t j = pair_index % in_.end.size();
        if (!pair_searched(i, j) || !beats_forced(pair_score_bound(i, j), pair_index)) {
            continue;
        }
        certified_.reset();
        const bool perfect = solve_pair(i, j, pair_index) == PairEnd::StopSearch;
        if (certified_ && better_clear(*certified_, forced)) {
            return std::nullopt;
        }
        if (perfect) {
            break;
        }
    }
    certified_ = forced;
    return select();
}

}  // namespace

double slur_end_line_clearance(const EngravingDefaults& defaults) {
    return defaults.staff_line_thickness / 2.0 + 0.175;
}

std::optional<CurveSolution> solve_curve_with_shape_search_and_pair(const CurveInput& input,
                                                                    std::span<const CurveObstacle> obstacles,
                                                                    const EngravingDefaults& defaults,
                                                                    const LayoutStyle& style, CurveSearchFlags flags,
                                                                    std::optional<CurveForcedPair> forced,
                                                                    CurveSearchSummary* summary) {
    return ShapeSearch(input, obstacles, defaults, style, flags, forced, summary).run();
}

std::optional<CurveSolution> solve_curve_won_by_forced_pair(const CurveInput& input,
                                                            std::span<const CurveObstacle> obstacles,
                                                            const EngravingDefaults& defaults, const LayoutStyle& style,
                                                            CurveForcedPair forced, const CurveSearchSummary* others) {
    return ShapeSearch(input, obstacles, defaults, style, {}, forced).run_won_by_forced_pair(others);
}

CurveSolution retry_tie_body_with_fixed_ports(const CurveInput& input, std::span<const CurveObstacle> obstacles,
                                              const EngravingDefaults& defaults, const LayoutStyle& style,
                                              const CurveSolution& solution) {
    CurveInput fixed = input;
    const auto fixed_end = [&](const CurveEndpoint& e, std::size_t index, Point point) {
        const bool exact = index < e.size() && e.candidate(index) == point;
        return CurveEndpoint{
            .anchor = solution.chord_aligned && exact ? std::optional<std::size_t>(0) : std::nullopt,
            .reference = e.reference,
            .candidates = shape::share(std::vector<Point>{point}),
            .owners = shape::share(std::vector<std::optional<ObjectId>>{exact ? e.owner(index) : std::nullopt}),
            .staff_top = e.staff_top};
    };
    fixed.start = fixed_end(input.start, solution.start_index, solution.start_point);
    fixed.end = fixed_end(input.end, solution.end_index, solution.end_point);
    fixed.start_locked = true;
    fixed.end_locked = true;
    fixed.routed_pair.reset();
    std::vector<CurveObstacle> local(obstacles.begin(), obstacles.end());
    for (CurveObstacle& o : local) {
        if (o.routing == CurveObstacleRouting::Corridor) {
            o.routing = CurveObstacleRouting::Local;
        }
    }
    auto retried = solve_curve_with_shape_search_and_pair(fixed, local, defaults, style, {}, std::nullopt);
    if (retried && !retried->uncertified && retried->start_point == solution.start_point &&
        retried->end_point == solution.end_point) {
        retried->start_index = solution.start_index;
        retried->end_index = solution.end_index;
        retried->uncertified = false;
        return std::move(*retried);
    }
    return solution;
}

}  // namespace stavel_layout::curves
