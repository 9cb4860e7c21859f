// The retries that reshape a solved piece of a slur or tie: a tie ended before the accidental of the note it reaches
// (carried onto a new system, or in one), a chord's inner tie drawn in the room between its chords, a tie arriving at
// a system's first note retried from the system's edge past its clef, key and time, a piece at a break levelled with
// the end it chose, and a slur that meets an accidental of its own notes retried from the ports beside its heads.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "stavel/layout/curves/curve_solver.h"
#include "stavel/layout/curves/endpoint_functions.h"
#include "stavel/layout/curves/solve_curve.h"

namespace stavel_layout::curves {

namespace {

using collision::ObjectClass;
using Kind = CurveEndpointTarget::Kind;
using scene::PlacedObject;
using stavel_model::identity::ComponentKind;

}  // namespace

// The shortest tie, or piece of a tie carried onto a new system, that still reads as a tie, in staff spaces of its
// staff.
constexpr double kShortestReadableTie = 0.75;

// The left edge, less the tie clearance, of the accidentals of the tie's end note or chord that stand before its
// head and that the tie from `start` to `head` would touch; `also` narrows which of them count.
template <class Also>
std::optional<double> CurveSolver::before_end_accidentals(const PieceWork& work, Point start, Point head,
                                                          const Also& also) const {
    const CurveSceneNode* end = req_.end;
    const CurveInput& input = work.piece.input;
    const auto arc = nominal_tie_shape(input, start, head, env_.defaults.tie_endpoint_thickness,
                                       env_.defaults.tie_midpoint_thickness);
    if (!arc) {
        return std::nullopt;
    }
    const auto& objects = env_.builder.objects();
    const double clear = env_.style.tie_obstacle * input.staff_scale;
    std::optional<double> before;
    for (const CurveObstacle& o : work.obstacles) {
        const PlacedObject& object = objects[o.owner];
        const SourceId* key = object.key.source_id();
        const shape::Bounds& box = o.shape.bounds();
        if (object.object_class != ObjectClass::Accidental || key == nullptr ||
            key->component.kind() != ComponentKind::Accidental || key->part != end->source.part ||
            key->measure != end->source.measure || key->event != end->source.event || !(box.max_x <= head.x + clear) ||
            !also(*key, box)) {
            continue;
        }
        if (!arc->overlaps(o.shape) &&
            !arc->minimum_displacement_with_query_policy(
                o.shape, away_direction(input), shape::DisplacementQueryPolicy::IgnoreApproximationError, clear)) {
            continue;
        }
        before = std::fmin(before.value_or(box.min_x), box.min_x) - clear;
    }
    return before;
}

// The piece takes the shorter tie when it solves clear of everything; otherwise it keeps what it had.
void CurveSolver::adopt_if_certified(PieceWork& work, CurveInput shorter) const {
    auto solved = solve_curve(shorter, work.obstacles, env_.defaults, env_.style);
    if (!solved || solved->uncertified) {
        return;
    }
    take_shorter(work, std::move(shorter), std::move(*solved));
}

void CurveSolver::take_shorter(PieceWork& work, CurveInput shorter, CurveSolution solved) const {
    work.piece.input = std::move(shorter);
    work.solution = std::move(solved);
    work.input_searched = false;
    work.end_targets.assign(work.piece.input.end.size(), {Kind::Free, 0});
}

// The obstacles of the piece beginning at `from` or after it whose ink the solved shape overlaps or comes within
// the tie clearance of.
std::set<ObjectId> CurveSolver::touched(const PieceWork& work, const CurveInput& input, const CurveSolution& solution,
                                        double from) const {
    const double clear = env_.style.tie_obstacle * input.staff_scale;
    std::set<ObjectId> owners;
    for (const CurveObstacle& o : work.obstacles) {
        if (o.shape.bounds().min_x >= from &&
            (solution.shape.overlaps(o.shape) ||
             solution.shape.minimum_displacement_with_query_policy(
                 o.shape, away_direction(input), shape::DisplacementQueryPolicy::IgnoreApproximationError, clear))) {
            owners.insert(o.owner);
        }
    }
    return owners;
}

// The piece takes the shorter tie when it solves clear of everything. Where it does not, it still takes it when,
// past the ink of the head it leaves, it touches only ink that the longer tie touched too, and less of it, no further
// off its heads: the ink it cannot clear is by the head it leaves (the chord's stem, a ledger line running over a
// head set beside the stem), which no tie from that head clears, and the sign it ends before is no longer crossed.
void CurveSolver::adopt_if_no_worse(PieceWork& work, CurveInput shorter) const {
    auto solved = solve_curve(shorter, work.obstacles, env_.defaults, env_.style);
    if (!solved) {
        return;
    }
    if (solved->uncertified) {
        const double from = solved->start_point.x;
        const std::set<ObjectId> before = touched(work, work.piece.input, *work.solution, from);
        const std::set<ObjectId> after = touched(work, shorter, *solved, from);
        const auto height = [](const CurveSolution& c) { return c.shape.bounds().max_y - c.shape.bounds().min_y; };
        if (after.size() >= before.size() || !std::ranges::includes(before, after) ||
            height(*solved) > height(*work.solution)) {
            return;
        }
    }
    take_shorter(work, std::move(shorter), std::move(*solved));
}

// A tie carried onto a new system into a chord whose accidentals are restated there ends before the sign it would
// run into, level with its head, as the accidental belongs to the note the tie reaches. A piece that stays by its
// head ends before another note's sign that it would pass over or under: the two ties of a chord around one sign read
// as a cautionary sign's parentheses. A piece that could only clear its own note's sign by leaving its head's height
// by more than a staff space, in the little room between the signatures and the sign, rose off its heads into a
// spike above it: it ends before that sign (a piece that stays by its head passes under its own flat's bowl). Where
// even that is too short, the piece starts right after the opening signatures.
void CurveSolver::end_carried_tie_before_accidental(PieceWork& work) const {
    const CurveSceneNode* end = req_.end;
    const CurveInput& input = work.piece.input;
    if (req_.is_slur || work.piece.kind != CurvePieceKind::Last || end == nullptr || !work.one_staff ||
        input.start.size() != 1 || input.start.owner(0) || input.end.size() == 0 || input.endpoints_locked ||
        work.solution->end_index >= input.end.size()) {
        return;
    }
    const double s = input.staff_scale;
    const bool spike = std::fabs(work.solution->end_point.y - input.end.candidate(work.solution->end_index).y) > s;
    const Point start = input.start.candidate(0);
    const Point head = input.end.candidate(0);
    const std::optional<double> before =
        before_end_accidentals(work, start, head, [&](const SourceId& key, const shape::Bounds& box) {
            return (key.member == end->source.member) == spike && box.max_x > start.x && box.min_y < head.y + s &&
                   box.max_y > head.y - s;
        });
    if (!before) {
        return;
    }
    double from = start.x;
    if (*before - from < kShortestReadableTie * s) {
        const std::pair staff{req_.start.part_index, req_.start.staff};
        for (const CurveSystemExtent& extent : env_.systems) {
            const auto opening = extent.opening_end.find(staff);
            // Over the top staff the system's first measure number stands after the signatures, above its notes.
            const bool under_the_number =
                above_ && end->staff_position >= kTopLinePosition && extent.top_staff == staff;
            // A barline that opens the system stands between the signatures and the note: the piece stays after it.
            if (extent.index == work.piece.system_index && opening != extent.opening_end.end() && !under_the_number &&
                !start_after_opening_barline(extent)) {
                from = std::fmin(from, opening->second + kPieceMargin);
            }
        }
    }
    if (!(*before - from >= kShortestReadableTie * s)) {
        return;
    }
    CurveInput shorter = input;
    shorter.start.candidates = shape::share(std::vector<Point>{{from, start.y}});
    shorter.end.candidates = shape::share(std::vector<Point>{{*before, head.y}});
    shorter.end.owners = shape::share(std::vector<std::optional<ObjectId>>{std::nullopt});
    shorter.end.anchor.reset();
    adopt_if_certified(work, std::move(shorter));
}

// A tie in one system into a chord whose accidental stands further before its head than the search may draw the
// tie's end back (a quarter of its span) ends before the sign, level with its head, as engravers end a tie before an
// accidental: it ran through the sign, as into a natural written again on a tied note, or was driven round it, off
// its heads (the inner tie of a chord, on the side it was given, under a sign of a note the next chord adds). Only
// where the tie touched the sign, the shorter tie clears everything and still reads as a tie, by its heads.
void CurveSolver::end_tie_before_its_accidental(PieceWork& work) const {
    const CurveSceneNode* end = req_.end;
    const CurveInput& input = work.piece.input;
    if (req_.is_slur || !work.whole || !work.one_staff || end == nullptr || input.endpoints_locked ||
        input.end_locked || input.start.size() == 0 || input.end.size() == 0) {
        return;
    }
    if (!work.solution->uncertified && !tie_driven_off_its_heads(work, kInnerTieReachFromHeads)) {
        return;
    }
    const double s = input.staff_scale;
    const Point start = input.start.candidate(0);
    const Point head = input.end.candidate(0);
    const std::optional<double> before = before_end_accidentals(
        work, start, head, [&](const SourceId&, const shape::Bounds& box) { return box.min_x > start.x; });
    if (!before || !(*before - start.x >= kShortestReadableTie * s)) {
        return;
    }
    // Level with each of the head's candidates, which the start's candidates stand level with.
    std::vector<Point> ends;
    for (const Point& p : *input.end.candidates) {
        ends.push_back({*before, p.y});
    }
    CurveInput shorter = input;
    shorter.end.owners = shape::share(std::vector<std::optional<ObjectId>>(ends.size()));
    shorter.end.candidates = shape::share(std::move(ends));
    shorter.end.anchor.reset();
    if (!work.solution->uncertified) {
        // It cleared everything, only off its heads: the shorter tie must clear everything by them.
        auto solved = solve_curve(shorter, work.obstacles, env_.defaults, env_.style);
        if (!solved || solved->uncertified) {
            return;
        }
        PieceWork trial = work;
        take_shorter(trial, std::move(shorter), std::move(*solved));
        if (!tie_driven_off_its_heads(trial, kInnerTieReachFromHeads)) {
            work = std::move(trial);
        }
        return;
    }
    adopt_if_no_worse(work, std::move(shorter));
}

namespace {

// The ink a chord sets about its heads: heads, stems, ledger lines, dots and signs.
bool is_chord_ink(ObjectClass object_class) {
    switch (object_class) {
        case ObjectClass::Notehead:
        case ObjectClass::Stem:
        case ObjectClass::LedgerLine:
        case ObjectClass::Dot:
        case ObjectClass::Accidental:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Whether the solved tie passes beyond a tie drawn before it on its side, between its own heads and it: the tie of a
// note further out on that side, which a tie nearer in reads as the outer one's.
bool CurveSolver::passes_beyond_another_tie(const PieceWork& work) const {
    const auto& objects = env_.builder.objects();
    const CurveInput& input = work.piece.input;
    const shape::Bounds& tie = work.solution->shape.bounds();
    const double head = input.start.candidate(0).y;
    return std::ranges::any_of(work.obstacles, [&](const CurveObstacle& o) {
        const shape::Bounds& box = o.shape.bounds();
        const double shared = std::fmin(box.max_x, tie.max_x) - std::fmax(box.min_x, tie.min_x);
        const bool between =
            input.above ? box.max_y < head && box.min_y >= tie.min_y : box.min_y > head && box.max_y <= tie.max_y;
        return objects[o.owner].object_class == ObjectClass::Tie && between && shared > 0.5 * (tie.max_x - tie.min_x);
    });
}

// How deep a tie arcs beside its heads, in staff spaces of its staff: the band beyond the head's height where the ink
// of the chords stands in its way.
constexpr double kTieDepth = 0.5;

// A tie of a chord's inner note that could clear the ink about its heads only by leaving them, under or over the outer
// note's tie (a note beside a second set across the stem, between ledger lines), is drawn in the room between the two
// chords, level with its heads, as engravers set an inner tie: it starts after the ink its chord has at that height
// and ends before the next chord's. Taken where that clears everything and still reads as a tie.
void CurveSolver::keep_tie_between_its_chords(PieceWork& work) const {
    const CurveInput& input = work.piece.input;
    if (req_.is_slur || !work.whole || !work.one_staff || req_.end == nullptr || input.endpoints_locked ||
        input.start_locked || input.end_locked || input.start.size() == 0 || input.end.size() == 0 ||
        !tie_leaves_its_heads(work, kInnerTieReachFromHeads) || !passes_beyond_another_tie(work)) {
        return;
    }
    const double s = input.staff_scale;
    const double clear = env_.style.tie_obstacle * s;
    // The head's candidate furthest on the tie's side, and the end's candidate level with it.
    std::size_t at = 0;
    for (std::size_t i = 1; i < input.start.size(); ++i) {
        const double y = input.start.candidate(i).y;
        if (input.above ? y < input.start.candidate(at).y : y > input.start.candidate(at).y) {
            at = i;
        }
    }
    const Point start = input.start.candidate(at);
    const Point end = input.end.candidate(std::min(at, input.end.size() - 1));
    const double band_low = input.above ? start.y - kTieDepth * s - clear : start.y - clear;
    const double band_high = input.above ? start.y + clear : start.y + kTieDepth * s + clear;
    // The note ink of either chord at the tie's height, told apart by the side of the middle between the heads.
    const double middle = 0.5 * (start.x + end.x);
    const auto& objects = env_.builder.objects();
    double from = start.x;
    double to = end.x;
    for (const CurveObstacle& o : work.obstacles) {
        const shape::Bounds& box = o.shape.bounds();
        if (!is_chord_ink(objects[o.owner].object_class) || !(box.max_y > band_low && box.min_y < band_high)) {
            continue;
        }
        if (box.max_x < middle) {
            from = std::fmax(from, box.max_x + clear);
        } else if (box.min_x > middle) {
            to = std::fmin(to, box.min_x - clear);
        }
    }
    if (!(to - from >= kShortestReadableTie * s)) {
        return;
    }
    CurveInput between = input;
    between.start.candidates = shape::share(std::vector<Point>{{from, start.y}});
    between.start.owners = shape::share(std::vector<std::optional<ObjectId>>{std::nullopt});
    between.start.anchor.reset();
    between.end.candidates = shape::share(std::vector<Point>{{to, start.y}});
    between.end.owners = shape::share(std::vector<std::optional<ObjectId>>{std::nullopt});
    between.end.anchor.reset();
    auto solved = solve_curve(between, work.obstacles, env_.defaults, env_.style);
    if (!solved || solved->uncertified) {
        return;
    }
    PieceWork trial = work;
    take_shorter(trial, std::move(between), std::move(*solved));
    trial.start_targets.assign(1, {Kind::Free, 0});
    if (tie_leaves_its_heads(trial, kInnerTieReachFromHeads)) {
        return;
    }
    work = std::move(trial);
}

// A tie arriving at a system's first note, retried from the system's edge past its clef, key and time.
void CurveSolver::retry_incoming_tie_past_attributes(PieceWork& work) const {
    if (!work.solution->uncertified || !work.incoming_tie) {
        return;
    }
    const CurveSceneNode* end = req_.end;
    const auto& objects = env_.builder.objects();
    std::vector<EngravingShape> attributes;
    for (const PlacedObject& o : objects) {
        if (o.owner.system != end->system_index || o.owner.lane != end->part_index || o.owner.staff != end->staff ||
            o.object_class == ObjectClass::Staff || o.object_class == ObjectClass::Barline) {
            continue;
        }
        const SourceId* key = o.key.source_id();
        const scene::SyntheticRef* synthetic = o.key.synthetic_ref();
        const bool attribute = key != nullptr ? (key->component.kind() == ComponentKind::Clef ||
                                                 key->component.kind() == ComponentKind::KeySignature ||
                                                 key->component.kind() == ComponentKind::TimeSignature)
                                              : synthetic->kind == scene::SyntheticKind::BoundaryAttribute;
        if (attribute) {
            attributes.push_back(o.shapes.shape);
        }
    }
    auto moved = incoming_tie_boundary_input(work.piece.input, attributes, env_.defaults, env_.style, work.system_left);
    if (!moved || (work.incoming_flag &&
                   !incoming_tie_has_local_corridor(*moved, objects[*work.incoming_flag].shapes.clearance_shape,
                                                    env_.defaults, env_.style))) {
        return;
    }
    std::vector<CurveObstacle> full = work.gathered.obstacles;
    for (CurveObstacle& o : full) {
        if (o.owner == work.incoming_flag) {
            o.routing = CurveObstacleRouting::Local;
        }
    }
    auto retry = solve_curve(*moved, full, env_.defaults, env_.style);
    if (!retry) {
        return;
    }
    if (!retry->uncertified) {
        work.solution = std::move(retry);
    } else if (auto certified = certify_incoming_tie_end_stem(*moved, *retry, full, *work.incoming_stem, env_.style)) {
        work.solution = std::move(certified);
    } else {
        return;
    }
    work.piece.input = std::move(*moved);
    work.input_searched = false;
    work.start_targets.assign(1, {Kind::Free, 0});
}

// A piece at a break that climbs or falls more than this for each staff space it runs reads as a stroke, not a slur.
constexpr double kSteepBreakPiece = 0.5;

// A piece at a system break sets its free end at the height of the line from note to note, measured from the note's
// first candidate: a slur's head, a tie's side point. Where a slur piece ends on that note's stem or beam instead, a
// space or more away, it may climb or fall steeply from that height to the stem; where a tie piece leaves from or
// reaches its head's edge point, clear of a dot beside the head, it slants by the difference. Such a piece is solved
// again with the free end moved as far, so that it leaves or reaches the break as it leaves or reaches the note.
void CurveSolver::level_break_with_chosen_end(PieceWork& work) const {
    const CurveInput& input = work.piece.input;
    const CurveSolution& solution = *work.solution;
    const bool arriving = work.piece.kind == CurvePieceKind::Last;
    if ((!arriving && work.piece.kind != CurvePieceKind::First) || input.endpoints_locked || input.start_locked ||
        input.end_locked) {
        return;
    }
    const CurveEndpoint& note = arriving ? input.end : input.start;
    const CurveEndpoint& open_end = arriving ? input.start : input.end;
    const std::size_t chosen = arriving ? solution.end_index : solution.start_index;
    if (open_end.size() != 1 || open_end.owner(0) || chosen >= note.size()) {
        return;
    }
    const Point head = note.candidate(0);
    const Point on = note.candidate(chosen);
    const double moved = on.y - head.y;
    const double climb = std::fabs(solution.end_point.y - solution.start_point.y);
    const double run = solution.end_point.x - solution.start_point.x;
    const bool misleading = req_.is_slur ? std::fabs(moved) > input.staff_scale && climb > kSteepBreakPiece * run
                                         : std::fabs(moved) > 1e-9 && climb > 1e-9;
    if (!misleading) {
        return;
    }
    const Point from = open_end.candidate(0);
    CurveInput level = input;
    CurveEndpoint& level_free = arriving ? level.start : level.end;
    CurveEndpoint& level_note = arriving ? level.end : level.start;
    level_free.candidates = shape::share(std::vector<Point>{{from.x, from.y + moved}});
    level_free.anchor.reset();
    level_note.candidates = shape::share(std::vector<Point>{on});
    level_note.owners = shape::share(std::vector<std::optional<ObjectId>>{note.owner(chosen)});
    level_note.anchor.reset();
    auto retried = solve_curve(level, work.obstacles, env_.defaults, env_.style);
    if (!retried || retried->uncertified) {
        return;
    }
    std::vector<CurveEndpointTarget>& targets = arriving ? work.end_targets : work.start_targets;
    const CurveEndpointTarget target = chosen < targets.size() ? targets[chosen] : CurveEndpointTarget{Kind::Free, 0};
    targets.assign(1, target);
    (arriving ? work.start_targets : work.end_targets).assign(1, {Kind::Free, 0});
    work.piece.input = std::move(level);
    work.solution = std::move(retried);
    work.input_searched = false;
}

// The ports beside the heads that a slur piece may be retried from: a whole slur's, or those a continuation arrives
// at.
std::optional<std::pair<Point, Point>> CurveSolver::side_ports(const CurvePlan& plan, const PieceWork& work) const {
    if (!req_.is_slur || req_.end == nullptr) {
        return std::nullopt;
    }
    if (work.whole) {
        return plan.side_ports;
    }
    return work.piece.kind == CurvePieceKind::Last ? work.incoming_ports : std::nullopt;
}

// Whether the slur's nominal arc meets an accidental of its own notes, which sends it to the ports beside its heads.
bool CurveSolver::arc_meets_own_accidental(const PieceWork& work) const {
    const auto& objects = env_.builder.objects();
    const CurveInput& input = work.piece.input;
    for (const CurveObstacle& o : work.obstacles) {
        const PlacedObject& object = objects[o.owner];
        const SourceId* key = object.key.source_id();
        if (object.object_class != ObjectClass::Accidental || key == nullptr ||
            key->component.kind() != ComponentKind::Accidental) {
            continue;
        }
        const auto of_note = [&](const SourceId& n) {
            return key->part == n.part && key->measure == n.measure && key->event == n.event && key->member == n.member;
        };
        if ((of_note(input.start.reference) || of_note(input.end.reference)) &&
            nominal_slur_obstacle_contact(input, o.shape, env_.defaults, env_.style)) {
            return true;
        }
    }
    return false;
}

// A slur touching an accidental of its own notes, retried from the ports beside the heads.
void CurveSolver::retry_from_side_ports(const CurvePlan& plan, PieceWork& work) const {
    const std::optional<std::pair<Point, Point>> ports = side_ports(plan, work);
    if (!ports) {
        return;
    }
    if (!work.arc_meets_own_accidental) {
        work.arc_meets_own_accidental = arc_meets_own_accidental(work);
    }
    if (!*work.arc_meets_own_accidental) {
        return;
    }
    const CurveEndpointTarget start_target =
        work.whole ? CurveEndpointTarget{Kind::NoteSidePort, req_.start.head} : CurveEndpointTarget{Kind::Free, 0};
    if (auto trial = side_port_trial(work, *ports, {start_target, {Kind::NoteSidePort, req_.end->head}})) {
        work.piece.input = std::move(trial->input);
        work.solution = std::move(trial->solution);
        work.start_targets.push_back(trial->targets.first);
        work.end_targets.push_back(trial->targets.second);
    }
}

// The piece solved on the two ports, or what an earlier run found for the very same piece, ports and targets.
std::optional<CoherentEndpointTrial> CurveSolver::side_port_trial(
    const PieceWork& work, std::pair<Point, Point> ports,
    std::pair<CurveEndpointTarget, CurveEndpointTarget> targets) const {
    const CurveSearchSummary* plain = work.input_searched ? &work.first_search : nullptr;
    const auto solve = [&] {
        return solve_coherent_curve_endpoint_trial(work.piece.input, work.obstacles, ports, targets, env_.defaults,
                                                   env_.style, plain);
    };
    if (!rememberable(work)) {
        return solve();
    }
    const CurveTrialQuestion question{search_question(work), ports, targets, plain};
    if (auto recalled = env_.memory->recall(question)) {
        return std::move(*recalled);
    }
    auto trial = solve();
    env_.memory->remember(question, trial);
    return trial;
}

}  // namespace stavel_layout::curves
