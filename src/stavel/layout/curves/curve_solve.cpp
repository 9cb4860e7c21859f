#include "stavel/layout/curves/curve_solve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "base/checked.h"
#include "stavel/layout/curves/curve_memory.h"
#include "stavel/layout/curves/curve_obstacles.h"
#include "stavel/layout/curves/curve_solver.h"
#include "stavel/layout/curves/endpoint_functions.h"
#include "stavel/layout/curves/slur_tuplets.h"
#include "stavel/layout/curves/solve_curve.h"

namespace stavel_layout::curves {

namespace {

using collision::ObjectClass;
using Kind = CurveEndpointTarget::Kind;
using scene::PlacedObject;
using stavel_model::identity::ComponentKind;

bool is_normal(double u) {
    return std::isnormal(u);
}

bool same_staff(const CurveSceneNode& a, const CurveSceneNode& b) {
    return a.system_index == b.system_index && a.part_index == b.part_index && a.staff == b.staff;
}

bool same_voice(const CurveSceneNode& a, const CurveSceneNode& b) {
    return same_staff(a, b) && a.voice == b.voice;
}

// The stem lies on the side the curve bends to.
bool on_stem_side(const CurveSceneNode& n, bool above) {
    return above != n.stem_down;
}

// The curve lies away from both stems: above stems that point down, below stems that point up.
bool away_from_stems(const CurveSceneNode& a, const CurveSceneNode& b, bool above) {
    return above ? (a.stem_down && b.stem_down) : (!a.stem_down && !b.stem_down);
}

bool has_beam(const CurveSceneNode& n) {
    return n.top_beam.has_value() || n.bottom_beam.has_value();
}

std::optional<std::size_t> find_target(const CurveEndpointCandidates& c, CurveEndpointTarget target) {
    const auto it = std::ranges::find(c.targets, target);
    if (it == c.targets.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(it - c.targets.begin());
}

void move_to_front(CurveEndpointCandidates& c, std::size_t index) {
    std::rotate(c.points.begin(), c.points.begin() + static_cast<std::ptrdiff_t>(index),
                c.points.begin() + static_cast<std::ptrdiff_t>(index) + 1);
    std::rotate(c.targets.begin(), c.targets.begin() + static_cast<std::ptrdiff_t>(index),
                c.targets.begin() + static_cast<std::ptrdiff_t>(index) + 1);
    if (c.anchor) {
        if (*c.anchor == index) {
            c.anchor = 0;
        } else if (*c.anchor < index) {
            ++*c.anchor;
        }
    }
}

CurveEndpoint endpoint_of(const CurveEndpointCandidates& c, const SourceId& reference) {
    return {.anchor = c.anchor,
            .reference = reference,
            .candidates = shape::share(c.points),
            .owners = curve_endpoint_contact_targets(c.targets)};
}

// The room a piece at a system break keeps from the ink of a barline there: as much as from a plain barline where a
// system ends, which it ends the piece margin before.
double barline_room(const EngravingDefaults& defaults) {
    return kPieceMargin - defaults.thin_barline_thickness;
}

}  // namespace

// A piece carried onto a system that would be shorter than this, in staff spaces of its staff, begins after the
// system's opening clef and key signature instead, where there is room for it.
constexpr double kShortestCarriedPiece = 1.5;

// Where a piece of the curve carried onto the system begins, less the margin. At the system's first measure, unless
// a clef, key or time signature opening the system stands beyond that, as a key change there does, or the piece
// would be too short to read as a tie or slur there while the first measure leaves room after the opening
// signatures: then after those.
double CurveSolver::carried_left(const CurveSystemExtent& s) const {
    const auto opening = s.opening_end.find({req_.start.part_index, req_.start.staff});
    if (opening == s.opening_end.end() || !(opening->second < s.right)) {
        return s.left;
    }
    const double end =
        req_.end != nullptr && req_.end->system_index == s.index && plan_end_x_ ? *plan_end_x_ : s.right - kPieceMargin;
    // Above a note on or over the top line the piece would run into the measure number, which stands there.
    const bool over_the_staff = req_.end != nullptr && above_ && req_.end->staff_position >= kTopLinePosition;
    const bool cramped =
        !over_the_staff && end - (s.left + kPieceMargin) < kShortestCarriedPiece * req_.start.staff_scale;
    return opening->second > s.left || cramped ? opening->second : s.left;
}

// Where a piece carried onto the system begins when a barline opens its first measure, after the clef, key and time
// that open the system (an ending or a repeat that begins with it): after the barline's ink, by the clearance the
// curve keeps from what it passes, since the measure's first note follows the barline closely.
std::optional<double> CurveSolver::start_after_opening_barline(const CurveSystemExtent& s) const {
    const auto inks = s.barlines.find(req_.start.part_index);
    if (inks == s.barlines.end()) {
        return std::nullopt;
    }
    const double clearance =
        (req_.is_slur ? env_.style.slur_obstacle : env_.style.tie_obstacle) * req_.start.staff_scale;
    const double plain = carried_left(s) + kPieceMargin;
    double start = plain;
    for (const CurveBarlineInk& ink : inks->second) {
        if (ink.right > start - clearance && ink.left < s.content_start) {
            start = std::fmax(start, ink.right + clearance);
        }
    }
    return start > plain ? std::optional(start) : std::nullopt;
}

// Where a piece leaving the system ends: the piece margin before its right edge, or before the ink of a wider
// barline that closes it (a double or final barline, a repeat), which the barline draws leftwards from that edge.
double CurveSolver::end_before_closing_barline(const CurveSystemExtent& s) const {
    double end = s.right - kPieceMargin;
    const auto inks = s.barlines.find(req_.start.part_index);
    if (inks == s.barlines.end()) {
        return end;
    }
    // A plain barline's ink begins exactly the room after the margin; rounding must not move the piece for it.
    constexpr double kSlack = 1e-9;
    const double room = barline_room(env_.defaults);
    for (auto ink = inks->second.rbegin(); ink != inks->second.rend(); ++ink) {
        if (ink->left < end + room - kSlack && ink->right > end - room) {
            end = std::fmin(end, ink->left - room);
        }
    }
    return end;
}

double CurveSolver::system_left(std::uint32_t system) const {
    for (const CurveSystemExtent& s : env_.systems) {
        if (s.index == system) {
            // Nothing of a piece carried over a barline at the system's opening reaches left of where it begins.
            return start_after_opening_barline(s).value_or(carried_left(s));
        }
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// The measure a piece belongs to: the end note's for the last piece, the first of its system for a middle one,
// else the start note's.
std::uint32_t CurveSolver::piece_measure(const CurveSegmentInput& piece,
                                         std::span<const std::uint32_t> measure_systems) const {
    const bool last = piece.kind == CurvePieceKind::Last || piece.kind == CurvePieceKind::Whole;
    if (last && req_.end != nullptr) {
        return req_.end->measure_index;
    }
    if (piece.kind == CurvePieceKind::Middle) {
        const auto it = std::ranges::find(measure_systems, piece.system_index);
        if (it != measure_systems.end()) {
            return base::saturating_cast<std::uint32_t>(static_cast<std::uint64_t>(it - measure_systems.begin()));
        }
    }
    return req_.start.measure_index;
}

bool CurveSolver::choose_side() const {
    const CurveSceneNode& start = req_.start;
    std::optional<bool> above;
    const auto key = std::pair{start.part_index, start.staff};
    if (const auto it = env_.direction_index.direction_contexts.find(key);
        it != env_.direction_index.direction_contexts.end()) {
        const auto& list = it->second;
        Ratio look_back;
        if (const auto s = env_.direction_index.shortest_note.find(key);
            s != env_.direction_index.shortest_note.end()) {
            look_back = s->second;
        }
        const Ratio t_end = req_.end != nullptr ? req_.end->time : start.time;
        const Ratio from = start.time - look_back;
        const auto lo = static_cast<std::size_t>(
            std::ranges::upper_bound(list, from, {}, &CurveDirectionContext::start) - list.begin());
        const auto hi = static_cast<std::size_t>(
            std::ranges::upper_bound(list, t_end, {}, &CurveDirectionContext::start) - list.begin());
        for (std::size_t k = lo; k < hi && !above; ++k) {
            if (list[k].end > start.time && list[k].voice != start.voice) {
                above = !start.stem_down;
            }
        }
        for (std::size_t k = lo; k < hi && !above; ++k) {
            if (list[k].end > start.time && list[k].voice == start.voice && list[k].stem_down != start.stem_down) {
                above = true;
            }
        }
    }
    bool side = above.value_or(req_.is_slur ? (start.slur_forced_above || start.stem_down) : start.tie_above);
    if (req_.orientation != kCurveSideNotGiven) {
        side = req_.orientation == kCurveSideAbove;
    } else if (req_.placement != kCurveSideNotGiven) {
        side = req_.placement == kCurveSideAbove;
    }
    return side;
}

// The note's own articulation where it stands on the curve's side of its head.
std::optional<CurveHeadMark> CurveSolver::head_mark(const CurveSceneNode& n, bool above) const {
    const auto id = n.articulation_key ? env_.builder.object_id(n.articulation_key->key) : std::nullopt;
    if (!id || env_.builder.objects()[*id].object_class != ObjectClass::Articulation) {
        return std::nullopt;
    }
    const shape::Bounds& mark = env_.builder.objects()[*id].shapes.shape.bounds();
    const double middle = (mark.min_y + mark.max_y) / 2.0;
    const double head = (n.head_bounds.min_y + n.head_bounds.max_y) / 2.0;
    if (above ? !(middle < head) : !(middle > head)) {
        return std::nullopt;
    }
    return CurveHeadMark{above ? mark.min_y : mark.max_y, n.articulation_key->inside_slur};
}

void CurveSolver::build_candidates(CurvePlan& plan) const {
    const CurveSceneNode& start = req_.start;
    const CurveSceneNode* end = req_.end;
    const double te = env_.defaults.tie_endpoint_thickness;
    const double se = env_.defaults.slur_endpoint_thickness;
    if (req_.is_slur) {
        plan.start_tie = slur_shared_tie(start, true, plan.above, env_.shared, te, se);
        if (end != nullptr) {
            plan.end_tie = slur_shared_tie(*end, false, plan.above, env_.shared, te, se);
        }
    }

    // Note-side ports: a slur between two notes whose edge points lie far apart in height starts and ends beside
    // the heads, under or over their columns.
    std::optional<Point> start_port;
    std::optional<Point> end_port;
    if (req_.is_slur && end != nullptr && !plan.start_tie && !plan.end_tie && same_staff(start, *end) && start.stem &&
        end->stem && away_from_stems(start, *end, plan.above)) {
        const Point es = curve_edge_point(start, true, plan.above);
        const Point ee = curve_edge_point(*end, false, plan.above);
        const auto ps = note_side_port(start, plan.above, head_mark(start, plan.above));
        const auto pe = note_side_port(*end, plan.above, head_mark(*end, plan.above));
        if (ps && pe && vertically_dominant_note_side_ports(es, ee, *ps, *pe)) {
            start_port = ps;
            end_port = pe;
        }
    }

    plan.start_cands = curve_endpoint_candidates(start, true, plan.above, req_.is_slur, start_port, plan.start_tie, te,
                                                 se, head_mark(start, plan.above));
    if (end != nullptr) {
        plan.end_cands = curve_endpoint_candidates(*end, false, plan.above, req_.is_slur, end_port, plan.end_tie, te,
                                                   se, head_mark(*end, plan.above));
    } else {
        const double reach = std::fmax(env_.style.let_ring_tie_length, 1.5);
        plan.end_cands.points = {{start.head_bounds.max_x + reach, start.reference_point.y}};
        plan.end_cands.targets = {{Kind::Free, 0}};
    }
}

void CurveSolver::apply_endpoint_rules(CurvePlan& plan) const {
    const CurveSceneNode& start = req_.start;
    const CurveSceneNode* end = req_.end;
    if (!req_.is_slur || end == nullptr) {
        return;
    }
    const auto& objects = env_.builder.objects();
    const bool shared = plan.start_tie || plan.end_tie;
    const double s = plan.scale;
    const auto stem_right = [&](const CurveSceneNode& n) { return objects[*n.stem].shapes.shape.bounds().max_x; };

    // Stem ends first: an unbeamed slur on the stem side tries the stem tips before the heads.
    if (!shared && same_staff(start, *end) && start.stem_down == end->stem_down && on_stem_side(start, plan.above) &&
        !has_beam(start) && !has_beam(*end) && start.stem_tip && end->stem_tip && start.stem && end->stem) {
        const auto a = find_target(plan.start_cands, {Kind::Stem, *start.stem});
        const auto b = find_target(plan.end_cands, {Kind::Stem, *end->stem});
        if (a && b) {
            move_to_front(plan.start_cands, *a);
            move_to_front(plan.end_cands, *b);
            plan.stem_pair_first = true;
        }
    }

    // A start just right of the start's stem, for a slur on the stem side of two notes of one voice.
    const auto role_in = [](CurvePrimaryBeamRole role, std::initializer_list<CurvePrimaryBeamRole> roles) {
        return std::ranges::find(roles, role) != roles.end();
    };
    if (!plan.stem_pair_first && same_voice(start, *end) && start.stem && end->stem && start.full_size &&
        end->full_size && start.stem_down == end->stem_down && on_stem_side(start, plan.above) && !start.flag &&
        !end->flag && role_in(start.beam_role, {CurvePrimaryBeamRole::None, CurvePrimaryBeamRole::Last}) &&
        role_in(end->beam_role, {CurvePrimaryBeamRole::None, CurvePrimaryBeamRole::First})) {
        const double x = stem_right(start) + env_.style.slur_obstacle * s;
        const Point s0 = plan.start_cands.points.front();
        const Point e0 = plan.end_cands.points.front();
        if (s0.x < x && x < e0.x) {
            std::optional<std::size_t> j;
            if (const auto context = chord_context_endpoint(*end, false, plan.above)) {
                j = find_target(plan.end_cands, {Kind::ChordHead, context->second});
            }
            if (!j && plan.start_tie) {
                j = 0;
            }
            const Point p{x, s0.y};
            if (j && std::ranges::find(plan.start_cands.points, p) == plan.start_cands.points.end()) {
                plan.start_cands.points.push_back(p);
                plan.start_cands.targets.push_back({Kind::Free, 0});
                plan.input.linked_pair = CurveLinkedPair{plan.start_cands.points.size() - 1, *j};
            }
        }
    }

    // Beam-end optical start: a slur above from the last stem of one beam to the last stem of the next starts just
    // right of the first stem, preferring the beam end over the head.
    if (plan.above && req_.line_style.kind == CurveLineKind::Solid && !req_.several_staves && !plan.stem_pair_first &&
        !shared && same_voice(start, *end) && start.measure_index == end->measure_index &&
        start.source.part == end->source.part) {
        const auto eligible = [&](const CurveSceneNode& n) {
            return n.stem && !n.stem_down && !n.flag && n.full_size && n.beam_role == CurvePrimaryBeamRole::Last &&
                   n.top_beam && is_node_primary_beam(n, objects[n.top_beam->object]);
        };
        if (eligible(start) && eligible(*end) && start.top_beam->object != end->top_beam->object) {
            const auto a = find_target(plan.start_cands, {Kind::Notehead, start.head});
            std::optional<std::size_t> c;
            if (const auto context = chord_context_endpoint(start, true, true)) {
                c = find_target(plan.start_cands, {Kind::ChordHead, context->second});
            }
            const auto b = find_target(plan.end_cands, {Kind::Beam, end->top_beam->object});
            if (a && b && c) {
                const double x = stem_right(start) + env_.style.slur_obstacle * s;
                const Point pc = plan.start_cands.points[*c];
                const Point p{x, pc.y};
                if (pc.x < x && x < plan.end_cands.points[*b].x &&
                    std::ranges::find(plan.start_cands.points, p) == plan.start_cands.points.end()) {
                    push_curve_endpoint_candidate(plan.start_cands.points, plan.start_cands.targets, p.x, p.y);
                    const std::size_t n = plan.start_cands.points.size() - 1;
                    plan.input.linked_pair = CurveLinkedPair{n, *b};
                    plan.input.preferred_pair = CurvePreferredPair{n, *b, *a, start.head};
                }
            }
        }
    }
}

void CurveSolver::translate_past_end_articulation(CurvePlan& plan) const {
    const CurveSceneNode& start = req_.start;
    const CurveSceneNode* end = req_.end;
    if (!req_.is_slur || end == nullptr || !plan.above || !plan.stem_pair_first || req_.several_staves ||
        req_.line_style.kind != CurveLineKind::Solid || !start.full_size || !end->full_size ||
        start.source.part != end->source.part || !same_voice(start, *end) ||
        std::bit_cast<std::uint64_t>(start.staff_scale) != std::bit_cast<std::uint64_t>(end->staff_scale) ||
        start.beam_role != CurvePrimaryBeamRole::None || end->beam_role != CurvePrimaryBeamRole::None || !start.stem ||
        !end->stem || !end->articulation_key || end->articulation_key->fermata != FermataSide::Above) {
        return;
    }
    if (plan.start_cands.targets.front() != CurveEndpointTarget{Kind::Stem, *start.stem} ||
        plan.end_cands.targets.front() != CurveEndpointTarget{Kind::Stem, *end->stem}) {
        return;
    }
    const auto& objects = env_.builder.objects();
    const auto placed_in = [](const PlacedObject& o, const CurveSceneNode& n) {
        return o.owner.system == n.system_index && o.owner.lane == n.part_index && o.owner.staff == n.staff &&
               o.owner.voice == n.voice;
    };
    for (ObjectId stem : {*start.stem, *end->stem}) {
        if (objects[stem].object_class != ObjectClass::Stem || !placed_in(objects[stem], start)) {
            return;
        }
    }
    const auto mark = env_.builder.object_id(end->articulation_key->key);
    if (!mark || objects[*mark].object_class != ObjectClass::Articulation || !placed_in(objects[*mark], *end)) {
        return;
    }
    const auto moved =
        coherent_slur_stem_translation(plan.input, objects[*start.stem].shapes.shape, objects[*end->stem].shapes.shape,
                                       objects[*mark].shapes.clearance_shape, env_.defaults, env_.style);
    if (!moved) {
        return;
    }
    plan.start_cands.points.push_back(moved->first);
    plan.start_cands.targets.push_back({Kind::Stem, *start.stem});
    plan.end_cands.points.push_back(moved->second);
    plan.end_cands.targets.push_back({Kind::Stem, *end->stem});
    plan.input.start = endpoint_of(plan.start_cands, start.source);
    plan.input.end = endpoint_of(plan.end_cands, end->source);
    plan.input.routed_pair =
        CurveRoutedPair{plan.start_cands.points.size() - 1, plan.end_cands.points.size() - 1, *mark};
    plan.routed_obstacle = mark;
}

std::optional<std::vector<CurveSegmentInput>> CurveSolver::pieces(const CurvePlan& plan) const {
    const CurveSceneNode& start = req_.start;
    if (req_.end == nullptr || req_.end->system_index == start.system_index) {
        return std::vector<CurveSegmentInput>{{plan.input, start.system_index, CurvePieceKind::Whole}};
    }
    const CurveSceneNode& end = *req_.end;
    const std::uint32_t first = std::min(start.system_index, end.system_index);
    const std::uint32_t last = std::max(start.system_index, end.system_index);
    std::optional<std::vector<std::pair<std::uint32_t, double>>> origins;
    if (start.part_index == end.part_index && start.staff == end.staff && env_.obstacle_index != nullptr) {
        origins = curve_staff_origins(env_.builder, *env_.obstacle_index, first, last, start.part_index, start.staff);
    }
    std::vector<CurveSystemBounds> bounds;
    for (const CurveSystemExtent& s : env_.systems) {
        double y = 0.0;
        if (origins) {
            for (const auto& [system, origin] : *origins) {
                if (system == s.index) {
                    y = origin;
                }
            }
        }
        const auto after_barline = start_after_opening_barline(s);
        bounds.push_back({y, s.index, after_barline ? *after_barline - kPieceMargin : carried_left(s),
                          end_before_closing_barline(s) + kPieceMargin});
    }
    return segment_curve_input(plan.input, start.system_index, end.system_index, bounds, kPieceMargin);
}

// The curve's candidates, input and ports on one side of its notes.
CurvePlan CurveSolver::plan_on_side(bool above) {
    const CurveSceneNode& start = req_.start;
    const CurveSceneNode* end = req_.end;
    CurvePlan plan;
    plan.scale = start.staff_scale;
    plan.lift = shared_tie_lift(env_.defaults.tie_endpoint_thickness, env_.defaults.slur_endpoint_thickness);
    plan.above = above;
    build_candidates(plan);
    apply_endpoint_rules(plan);

    CurveInput& in = plan.input;
    in.start = endpoint_of(plan.start_cands, start.source);
    in.end = endpoint_of(plan.end_cands, end != nullptr ? end->source : start.source);
    in.line_style = req_.line_style;
    in.identity = scene::ObjectKey::source(req_.identity);
    in.staff_scale = plan.scale;
    in.extra_height = plan.scale * 0.035 * static_cast<double>(req_.identity.member);
    in.is_slur = req_.is_slur;
    in.above = plan.above;
    in.endpoints_locked = req_.several_staves;

    translate_past_end_articulation(plan);

    // Side ports for a slur that meets an accidental of its own notes.
    if (req_.is_slur && end != nullptr && !in.endpoints_locked && req_.line_style.kind == CurveLineKind::Solid &&
        !plan.start_tie && !plan.end_tie && !plan.stem_pair_first && !in.linked_pair && !in.preferred_pair &&
        !in.routed_pair && same_staff(start, *end) && start.stem && end->stem &&
        away_from_stems(start, *end, plan.above) && start.column_x && end->column_x &&
        is_normal(start.staff_scale * start.size_unit) && is_normal(end->staff_scale * end->size_unit)) {
        const Point es = curve_edge_point(start, true, plan.above);
        const Point ee = curve_edge_point(*end, false, plan.above);
        const double run = ee.x - es.x;
        const auto ps = note_side_port(start, plan.above, head_mark(start, plan.above));
        const auto pe = note_side_port(*end, plan.above, head_mark(*end, plan.above));
        if (run > 1e-8 && run < *end->column_x - *start.column_x && ps && pe) {
            plan.side_ports = std::pair{*ps, *pe};
        }
    }

    plan_end_x_.reset();
    if (in.end.size() > 0) {
        plan_end_x_ = in.end.candidate(0).x;
    }
    above_ = plan.above;
    return plan;
}

// Whether a tie in one system was driven off its heads further than `reach_from_heads` on its side, whichever side
// it was given.
bool CurveSolver::tie_driven_off_its_heads(const PieceWork& work, double reach_from_heads) const {
    const CurveInput& input = work.piece.input;
    if (req_.is_slur || req_.end == nullptr || !work.whole || !work.one_staff || input.start.size() == 0 ||
        input.end.size() == 0) {
        return false;
    }
    const shape::Bounds& box = work.solution->shape.bounds();
    const double reach = input.above ? std::fmin(input.start.candidate(0).y, input.end.candidate(0).y) - box.min_y
                                     : box.max_y - std::fmax(input.start.candidate(0).y, input.end.candidate(0).y);
    return reach > reach_from_heads * input.staff_scale;
}

// Whether a tie in one system whose side the score leaves open was lifted off its heads further than
// `reach_from_heads`: by default further than a tie ever arches, over notes between them on its side (grace notes
// written through it).
bool CurveSolver::tie_leaves_its_heads(const PieceWork& work, double reach_from_heads) const {
    return req_.placement == kCurveSideNotGiven && req_.orientation == kCurveSideNotGiven &&
           tie_driven_off_its_heads(work, reach_from_heads);
}

// Whether a head of the tie's chord stands further out on the tie's side than its own: the tie is an inner one.
bool CurveSolver::inner_tie_of_chord(bool above) const {
    const CurveSceneNode& start = req_.start;
    const double own = 0.5 * (start.head_bounds.min_y + start.head_bounds.max_y);
    return std::ranges::any_of(own_voice_heads(start), [&](const CurveChordHead* h) {
        const shape::Bounds& box = h->shape.bounds();
        const double middle = 0.5 * (box.min_y + box.max_y);
        return h->object != start.head && (above ? middle < own : middle > own);
    });
}

void CurveSolver::run() {
    CurvePlan plan = plan_on_side(choose_side());
    auto cut = pieces(plan);
    if (!cut) {
        return;
    }
    std::optional<ObjectId> previous;
    if (cut->size() == 1) {
        PieceWork work = work_piece(plan, std::move(cut->front()));
        // A tie driven off its heads on its side is tried on the other, and drawn there where it stays by them. So is
        // a chord's inner tie driven round the ink about its heads, where the other side keeps it close to them.
        const bool inner = work.solution && !tie_leaves_its_heads(work) && inner_tie_of_chord(plan.above) &&
                           tie_leaves_its_heads(work, kInnerTieReachFromHeads);
        if (work.solution && (inner || tie_leaves_its_heads(work))) {
            const double reach = inner ? kInnerTieReachFromHeads : kTieReachFromHeads;
            const std::optional<double> end_x = plan_end_x_;
            CurvePlan other = plan_on_side(!plan.above);
            auto other_cut = pieces(other);
            if (other_cut && other_cut->size() == 1) {
                PieceWork flipped = work_piece(other, std::move(other_cut->front()));
                if (flipped.solution && !flipped.solution->uncertified && !tie_leaves_its_heads(flipped, reach)) {
                    place_piece(other, flipped, previous);
                    return;
                }
            }
            plan_end_x_ = end_x;
            above_ = plan.above;
        }
        place_piece(plan, work, previous);
        return;
    }
    for (CurveSegmentInput& piece : *cut) {
        place_piece(plan, work_piece(plan, std::move(piece)), previous);
    }
}

PieceWork CurveSolver::begin_piece(CurveSegmentInput piece) {
    PieceWork work;
    work.whole = piece.kind == CurvePieceKind::Whole;
    work.first = work.whole || piece.kind == CurvePieceKind::First;
    work.last = work.whole || piece.kind == CurvePieceKind::Last;
    work.one_staff = req_.staves.size() == 1;
    work.piece = std::move(piece);
    return work;
}

PieceWork CurveSolver::work_piece(const CurvePlan& plan, CurveSegmentInput piece) {
    PieceWork work = begin_piece(std::move(piece));
    end_beside_shared_tie(plan, work);
    choose_endpoint_targets(plan, work);
    start_tie_right_of_flag(plan, work);
    open_window(work);
    widen_for_incoming_tie(plan, work);
    widen_for_incoming_slur(plan, work);
    keep_ends_off_staff_lines(work);
    gather_obstacles(plan, work);
    if (auto on_notes = on_notes_under_own_tuplets(plan, work)) {
        return std::move(*on_notes);
    }
    solve_piece(plan, work);
    return work;
}

// The remembered or searched shape of the piece, then the retries of its hard cases.
void CurveSolver::solve_piece(const CurvePlan& plan, PieceWork& work) const {
    if (!recall_solution(work)) {
        search_solution(plan, work);
        if (work.solution && side_ports(plan, work)) {
            work.arc_meets_own_accidental = arc_meets_own_accidental(work);
        }
        remember_solution(work);
    }
    if (!work.solution) {
        return;
    }
    retry_incoming_tie_past_attributes(work);
    retry_from_side_ports(plan, work);
    end_carried_tie_before_accidental(work);
    end_tie_before_its_accidental(work);
    keep_tie_between_its_chords(work);
    level_break_with_chosen_end(work);
}

// A slur over tuplets of its own notes lies on the notes, and their numbers stand beyond it. The slur is shaped
// without the numbers; when its certified shape meets one, every number it meets is lifted clear of it, provided
// none then meets other ink and the slur passes over none of them (all stand beyond it, or the slur is shaped over
// them all as before).
std::optional<PieceWork> CurveSolver::on_notes_under_own_tuplets(const CurvePlan& plan, const PieceWork& work) const {
    if (!req_.is_slur || !work.whole || !work.one_staff || req_.end == nullptr) {
        return std::nullopt;
    }
    const auto& objects = env_.builder.objects();
    const std::vector<ObjectId> tuplets =
        own_tuplets_in_span(objects, req_.start, *req_.end, work.piece.input, work.obstacles);
    if (tuplets.empty()) {
        return std::nullopt;
    }
    PieceWork on_notes = work;
    const auto set_aside = [&](ObjectId id) { return std::ranges::find(tuplets, id) != tuplets.end(); };
    std::erase_if(on_notes.obstacles, [&](const CurveObstacle& o) { return set_aside(o.owner); });
    std::erase_if(on_notes.gathered.obstacles, [&](const CurveObstacle& o) { return set_aside(o.owner); });
    std::erase_if(on_notes.gathered.retry, [&](const auto& r) { return set_aside(r.first); });
    solve_piece(plan, on_notes);
    if (!on_notes.solution || on_notes.solution->uncertified) {
        return std::nullopt;
    }
    auto lifts = lift_tuplets_beyond(objects, *on_notes.solution, on_notes.piece.input, tuplets,
                                     on_notes.gathered.obstacles, env_.style);
    if (!lifts) {
        return std::nullopt;
    }
    on_notes.lifted_tuplets = std::move(*lifts);
    return on_notes;
}

void CurveSolver::place_piece(const CurvePlan& plan, const PieceWork& work, std::optional<ObjectId>& previous) {
    if (!work.solution) {
        return;
    }
    if (work.solution->witness) {
        env_.builder.set_endpoint_witness(work.piece.input.identity, *work.solution->witness);
    }
    for (const TupletLift& lift : work.lifted_tuplets) {
        env_.builder.translate_object(lift.tuplet, 0.0, lift.dy);
    }
    insert_piece(plan, work, previous);
}

// A slur piece at the break of a shared tie ends beside that tie's end.
void CurveSolver::end_beside_shared_tie(const CurvePlan& plan, PieceWork& work) const {
    const CurveSceneNode& start = req_.start;
    CurveInput& input = work.piece.input;
    if (!req_.is_slur || work.piece.kind != CurvePieceKind::First || !work.one_staff || !plan.start_tie ||
        !plan.start_tie->piece_owner) {
        return;
    }
    const auto& owner = *plan.start_tie->piece_owner;
    const double sigma = plan.start_tie->staff_scale;
    if (owner.system == work.piece.system_index && owner.lane == start.part_index && owner.staff == start.staff &&
        owner.voice == start.voice && plan.start_tie->above == plan.above &&
        plan.start_tie->piece_end_x == input.end.candidate(0).x && is_normal(sigma)) {
        const double d = sigma * plan.lift;
        const Point e0 = input.end.candidate(0);
        const double tie_y = plan.start_tie->piece_end.y;
        const double y = plan.above ? std::fmin(e0.y, tie_y - d) : std::fmax(e0.y, tie_y + d);
        input.end.candidates = shape::share(std::vector<Point>{{e0.x, y}});
        input.end.owners = shape::share(std::vector<std::optional<ObjectId>>{input.end.owner(0)});
        input.end.anchor.reset();
        work.allowed = plan.start_tie->curve;
    }
}

// The curve's own target lists where the piece keeps its candidates, else free ends.
void CurveSolver::choose_endpoint_targets(const CurvePlan& plan, PieceWork& work) const {
    const CurveInput& input = work.piece.input;
    work.start_targets =
        work.first ? plan.start_cands.targets : std::vector<CurveEndpointTarget>(input.start.size(), {Kind::Free, 0});
    work.end_targets = work.last && input.end.size() == plan.end_cands.points.size()
                           ? plan.end_cands.targets
                           : std::vector<CurveEndpointTarget>(input.end.size(), {Kind::Free, 0});
}

// A tie from a flagged note on the stem side starts right of the flag.
void CurveSolver::start_tie_right_of_flag(const CurvePlan& plan, PieceWork& work) const {
    const CurveSceneNode& start = req_.start;
    const CurveSceneNode* end = req_.end;
    CurveInput& input = work.piece.input;
    if (req_.is_slur || !work.whole || end == nullptr || start.system_index != end->system_index ||
        start.part_index != end->part_index || start.staff != end->staff || !on_stem_side(start, plan.above) ||
        has_beam(start) || !start.stem || !start.flag) {
        return;
    }
    const auto& objects = env_.builder.objects();
    const PlacedObject& stem = objects[*start.stem];
    const PlacedObject& flag = objects[*start.flag];
    const SourceId* fk = flag.key.source_id();
    const SourceId* sk = stem.key.source_id();
    if (fk == nullptr || sk == nullptr || fk->component.kind() != ComponentKind::Flag || !(flag.owner == stem.owner) ||
        fk->part != sk->part || fk->measure != sk->measure || fk->event != sk->event || fk->member != sk->member) {
        return;
    }
    if (const auto p = flag_aware_tie_start(input, flag.shapes.shape, env_.defaults, env_.style)) {
        std::vector<Point> points(input.start.candidates->begin(), input.start.candidates->end());
        std::vector<std::optional<ObjectId>> owners(input.start.owners->begin(), input.start.owners->end());
        points.push_back(*p);
        owners.push_back(input.start.owner(1));
        work.start_targets.push_back(work.start_targets.size() > 1 ? work.start_targets[1] : CurveEndpointTarget{});
        input.start.candidates = shape::share(std::move(points));
        input.start.owners = shape::share(std::move(owners));
    }
}

// The window spans the piece's candidate ends.
void CurveSolver::open_window(PieceWork& work) const {
    const CurveInput& input = work.piece.input;
    for (const Point& p : *input.start.candidates) {
        work.left = std::fmin(work.left, p.x);
    }
    for (const Point& p : *input.end.candidates) {
        work.right = std::fmax(work.right, p.x);
    }
    work.unwidened_left = work.left;
    work.system_left = system_left(work.piece.system_index);
}

// A tie arriving at a system's first note, on a stem of its own voice, widens the window to the system's edge.
void CurveSolver::widen_for_incoming_tie(const CurvePlan& plan, PieceWork& work) const {
    const CurveSceneNode& start = req_.start;
    const CurveSceneNode* end = req_.end;
    if (req_.is_slur || !work.one_staff || work.piece.kind != CurvePieceKind::Last || end == nullptr ||
        end->voice != start.voice || end->source.part != start.source.part || !end->stem) {
        return;
    }
    const auto& objects = env_.builder.objects();
    const PlacedObject& stem = objects[*end->stem];
    const SourceId* key = stem.key.source_id();
    if (stem.object_class != ObjectClass::Stem || stem.owner.staff != end->staff || stem.owner.voice != end->voice ||
        curve_obstacle_group(*end->stem, stem.owner) != curve_obstacle_group(end->head, objects[end->head].owner) ||
        key == nullptr || key->component.kind() != ComponentKind::Stem || key->part != end->source.part ||
        key->measure != end->source.measure || key->event != end->source.event) {
        return;
    }
    work.incoming_tie = true;
    work.incoming_stem = end->stem;
    if (end->flag) {
        const SourceId* fk = objects[*end->flag].key.source_id();
        if (fk != nullptr && fk->part == key->part && fk->measure == key->measure && fk->event == key->event &&
            fk->member == key->member) {
            work.incoming_flag = end->flag;
        }
    }
    work.left = std::fmin(work.left, work.system_left - plan.scale * env_.style.tie_obstacle);
    work.widened = true;
}

// A free slur arriving at a system's first note, at its head, widens the window to the system's edge and keeps
// ports from that edge to beside the head.
void CurveSolver::widen_for_incoming_slur(const CurvePlan& plan, PieceWork& work) const {
    const CurveSceneNode& start = req_.start;
    const CurveSceneNode* end = req_.end;
    const CurveInput& input = work.piece.input;
    const double sys_left = work.system_left;
    if (!req_.is_slur || work.piece.kind != CurvePieceKind::Last || end == nullptr || input.start.size() != 1 ||
        input.start.owner(0) || input.endpoints_locked || input.start_locked || input.end_locked ||
        req_.line_style.kind != CurveLineKind::Solid || input.linked_pair || input.preferred_pair ||
        input.routed_pair || input.end.size() != plan.end_cands.points.size() ||
        end->system_index != work.piece.system_index || end->part_index != start.part_index || !end->stem ||
        end->stem_down != plan.above || !end->column_x || !is_normal(end->staff_scale * end->size_unit) ||
        !std::isfinite(sys_left) || !(sys_left < input.start.candidate(0).x) || !(sys_left < *end->column_x)) {
        return;
    }
    bool owned_by_head = false;
    for (std::size_t j = 0; j < input.end.size(); ++j) {
        owned_by_head = owned_by_head || input.end.owner(j) == end->head;
    }
    const auto port = note_side_port(*end, plan.above, head_mark(*end, plan.above));
    if (owned_by_head && port) {
        work.incoming_ports = std::pair{Point{sys_left, input.start.candidate(0).y}, *port};
        work.left = std::fmin(work.left, sys_left - plan.scale * env_.style.slur_obstacle);
        work.widened = true;
    }
}

// Each end is kept off the lines of its own staff: the end node's on the last piece, else the start's.
void CurveSolver::keep_ends_off_staff_lines(PieceWork& work) const {
    if (env_.obstacle_index == nullptr) {
        return;
    }
    const CurveSceneNode& start = req_.start;
    const CurveSceneNode& end_side = work.last && req_.end != nullptr ? *req_.end : start;
    CurveInput& input = work.piece.input;
    input.start.staff_top =
        curve_staff_top(env_.builder, *env_.obstacle_index, work.piece.system_index, start.part_index, start.staff);
    input.end.staff_top = curve_staff_top(env_.builder, *env_.obstacle_index, work.piece.system_index,
                                          end_side.part_index, end_side.staff);
}

void CurveSolver::gather_obstacles(const CurvePlan& plan, PieceWork& work) const {
    const CurveSceneNode& start = req_.start;
    const CurveSceneNode* end = req_.end;
    const CurveObstacleQuery query{
        .system = work.piece.system_index,
        .part = start.part_index,
        .staves = req_.staves,
        .excluded_direction_lines = env_.excluded_direction_lines,
        .left = work.left,
        .right = work.right,
        .allowed_object = work.allowed,
        .start_tie_curve = plan.start_tie ? std::optional(plan.start_tie->curve) : std::nullopt,
        .end_tie_curve = plan.end_tie ? std::optional(plan.end_tie->curve) : std::nullopt,
        .is_slur = req_.is_slur,
        .first_piece = work.first,
        .last_piece = work.last,
        .last_of_broken = work.piece.kind == CurvePieceKind::Last,
        .above = plan.above,
        .start = start,
        .end = end,
        .end_flag = plan.stem_pair_first && end != nullptr ? end->flag : std::nullopt,
        .incoming_end_stem = work.incoming_stem,
        .incoming = work.incoming_tie,
        .routed_obstacle = plan.routed_obstacle,
        .identity_part = req_.identity.part,
        .input = work.piece.input,
        .defaults = env_.defaults,
        .style = env_.style};
    work.gathered = gather_curve_obstacles(env_.builder, query, env_.obstacle_index);
    set_aside_overlapped_slurs(work);
    work.obstacles = work.gathered.obstacles;
    if (work.widened) {
        const double unwidened_left = work.unwidened_left;
        std::erase_if(work.obstacles,
                      [&](const CurveObstacle& o) { return !(o.shape.bounds().max_x >= unwidened_left); });
    }
}

// Two slurs of one staff whose notes the score interleaves, the later beginning inside the earlier and ending after
// it, cross where the first ends, as the score draws them: the later one keeps its own height beside the earlier
// instead of climbing over its end. It is shaped without the earlier one.
void CurveSolver::set_aside_overlapped_slurs(PieceWork& work) const {
    const CurveSceneNode* end = req_.end;
    if (!req_.is_slur || !work.whole || !work.one_staff || end == nullptr) {
        return;
    }
    const auto placed = env_.shared.slurs.find({req_.start.part_index, req_.start.staff});
    if (placed == env_.shared.slurs.end()) {
        return;
    }
    const Ratio& from = req_.start.time;
    const Ratio& to = end->time;
    // Only the slurs that end after this one begins, the last ones placed, can overlap it.
    for (auto slur = placed->second.rbegin(); slur != placed->second.rend() && from < slur->end; ++slur) {
        if (slur->start < from && slur->end < to) {
            work.overlapped_slurs.push_back(slur->curve);
        }
    }
    if (work.overlapped_slurs.empty()) {
        return;
    }
    const auto overlapped = [&](ObjectId id) {
        return std::ranges::find(work.overlapped_slurs, id) != work.overlapped_slurs.end();
    };
    std::erase_if(work.gathered.obstacles, [&](const CurveObstacle& o) { return overlapped(o.owner); });
    std::erase_if(work.gathered.retry, [&](const auto& r) { return overlapped(r.first); });
}

// A slur placed whole on one staff is kept for the slurs after it, and may touch the earlier ones it crosses.
void CurveSolver::relate_overlapped_slurs(const PieceWork& work, ObjectId id) {
    if (!req_.is_slur || !work.whole || !work.one_staff || req_.end == nullptr) {
        return;
    }
    env_.shared.slurs[{req_.start.part_index, req_.start.staff}].push_back(
        {.curve = id, .start = req_.start.time, .end = req_.end->time});
    for (const ObjectId crossed : work.overlapped_slurs) {
        if (const auto r = env_.builder.push_relationship(scene::RelationshipKind::OverlappingSlurs, id, crossed)) {
            env_.builder.push_contact_allowance(*r, scene::ContactReason::OverlappingSlurs);
        }
    }
}

CurveSearchSettings CurveSolver::search_settings() const {
    const EngravingDefaults& d = env_.defaults;
    const LayoutStyle& style = env_.style;
    return req_.is_slur ? CurveSearchSettings{d.slur_endpoint_thickness, d.slur_midpoint_thickness, style.slur_obstacle,
                                              style.solver_limits.slur_trials}
                        : CurveSearchSettings{d.tie_endpoint_thickness, d.tie_midpoint_thickness, style.tie_obstacle,
                                              style.solver_limits.tie_trials};
}

bool CurveSolver::rememberable(const PieceWork& work) const {
    return work.one_staff && work.whole && env_.memory != nullptr;
}

CurveSearchQuestion CurveSolver::search_question(const PieceWork& work) const {
    return {.input = work.piece.input,
            .system_index = work.piece.system_index,
            .part_index = req_.start.part_index,
            .staff = req_.start.staff,
            .settings = search_settings(),
            .obstacles = work.obstacles,
            .retry = work.gathered.retry,
            .objects = env_.builder.objects()};
}

// The solution an earlier run found for a piece whose input and obstacles are the same to the bit: the probe's for
// a piece that staff spacing left where it was, or an earlier pass's.
bool CurveSolver::recall_solution(PieceWork& work) const {
    if (!rememberable(work)) {
        return false;
    }
    auto recalled = env_.memory->recall(search_question(work));
    if (!recalled) {
        return false;
    }
    work.solution = std::move(recalled->solution);
    work.first_search = recalled->first_search;
    work.arc_meets_own_accidental = recalled->arc_meets_own_accidental;
    work.input_searched = true;
    return true;
}

// What the search found is kept for the runs after this one.
void CurveSolver::remember_solution(const PieceWork& work) const {
    if (work.solution && rememberable(work)) {
        env_.memory->remember(search_question(work), *work.solution, work.first_search, work.arc_meets_own_accidental);
    }
}

// Solves the piece; an uncertified answer is tried again with the gathered obstacles routed to their other side.
void CurveSolver::search_solution(const CurvePlan& plan, PieceWork& work) const {
    const CurveInput& input = work.piece.input;
    work.solution = solve_curve(input, work.obstacles, env_.defaults, env_.style, &work.first_search);
    work.input_searched = true;
    if (!work.solution || !work.solution->uncertified || work.gathered.retry.empty()) {
        return;
    }
    std::map<ObjectId, CurveObstacleRouting> routes;
    for (const auto& [owner, routing] : work.gathered.retry) {
        routes.insert_or_assign(owner, routing);
    }
    const std::vector<CurveObstacle> rerouted = curve_endpoint_retry_obstacles(work.obstacles, routes);
    auto retried = solve_curve(input, rerouted, env_.defaults, env_.style);
    if (retried && !retried->uncertified) {
        work.solution = std::move(retried);
        return;
    }
    if (!retried) {
        return;
    }
    const SourceId& a = input.start.reference;
    const SourceId& b = input.end.reference;
    if (work.whole && a.part == b.part && a.measure == b.measure) {
        work.solution->witness = endpoint_neighbor_witness(plan, work, *retried, rerouted, routes);
    }
}

// The first routed notehead the retried curve still presses against, as a witness of how far it would have to move.
std::optional<scene::EndpointNeighborWitness> CurveSolver::endpoint_neighbor_witness(
    const CurvePlan& plan, const PieceWork& work, const CurveSolution& retried, std::span<const CurveObstacle> rerouted,
    const std::map<ObjectId, CurveObstacleRouting>& routes) const {
    const auto& objects = env_.builder.objects();
    const CurveInput& input = work.piece.input;
    const double s = plan.scale;
    for (const CurveObstacle& o : rerouted) {
        if ((o.routing != CurveObstacleRouting::StartSide && o.routing != CurveObstacleRouting::EndSide) ||
            !routes.contains(o.owner) || objects[o.owner].object_class != ObjectClass::Notehead) {
            continue;
        }
        const auto along = o.routing == CurveObstacleRouting::StartSide ? MoveDirection::Right : MoveDirection::Left;
        const auto d = retried.shape.minimum_displacement_with_query_policy(
            o.shape, along, shape::DisplacementQueryPolicy::WithApproximationError, s * env_.style.tie_obstacle);
        if (d && d->distance > 1e-8) {
            const Point ps = input.start.candidate(retried.start_index);
            const Point pe = input.end.candidate(retried.end_index);
            return scene::EndpointNeighborWitness{.displacement = *d,
                                                  .start = ps,
                                                  .end = pe,
                                                  .start_index = retried.start_index,
                                                  .end_index = retried.end_index,
                                                  .room = 0.25 * std::fabs(pe.x - ps.x),
                                                  .staff_scale = s,
                                                  .notehead = objects[o.owner].key};
        }
    }
    return std::nullopt;
}

// The key of a piece: the curve's own for its first piece, a numbered continuation for the others.
scene::ObjectKey CurveSolver::piece_key(const PieceWork& work, std::uint32_t measure) {
    if (work.first) {
        return work.piece.input.identity;
    }
    const std::uint32_t counter = env_.shared.segment_key_counter;
    if (env_.shared.segment_key_counter < std::numeric_limits<std::uint32_t>::max()) {
        ++env_.shared.segment_key_counter;
    }
    return scene::ObjectKey::synthetic({.measure = measure,
                                        .system = base::saturating_cast<std::uint32_t>(work.piece.system_index),
                                        .lane = base::saturating_cast<std::uint32_t>(req_.start.part_index),
                                        .ordinal = (1u << 30) + (counter % (1u << 28)),
                                        .kind = scene::SyntheticKind::Continuation});
}

void CurveSolver::insert_piece(const CurvePlan& plan, const PieceWork& work, std::optional<ObjectId>& previous) {
    const CurveSceneNode& start = req_.start;
    const CurveSceneNode* end = req_.end;
    scene::EngravingSceneBuilder& builder = env_.builder;
    const CurveInput& input = work.piece.input;
    const CurveSolution& solution = *work.solution;
    const bool first = work.first;
    const bool last = work.last;

    const std::uint32_t measure = piece_measure(work.piece, builder.measure_systems());
    const scene::ObjectKey key = piece_key(work, measure);
    const collision::ObjectOwner owner{.measure = measure,
                                       .segment = std::nullopt,
                                       .system = work.piece.system_index,
                                       .lane = start.part_index,
                                       .voice = start.voice,
                                       .staff = start.staff};
    const auto target_of = [](const std::vector<CurveEndpointTarget>& targets,
                              std::size_t index) -> std::optional<CurveEndpointTarget> {
        return index < targets.size() ? std::optional(targets[index]) : std::nullopt;
    };
    const auto head_contact = [](const std::optional<CurveEndpointTarget>& t) {
        return t && (t->kind == Kind::Notehead || t->kind == Kind::ChordHead);
    };
    const bool exact_start = solution.start_index < input.start.size() &&
                             solution.start_point == input.start.candidate(solution.start_index);
    const bool exact_end =
        solution.end_index < input.end.size() && solution.end_point == input.end.candidate(solution.end_index);
    // An end the search moved straight off a staff line from its candidate still stands on what that candidate
    // touches, the stem or beam it was set on: it may touch it, as it would at the candidate itself.
    const double lifted = 2.0 * slur_end_line_clearance(env_.defaults) * input.staff_scale;
    const auto set_on = [&](bool exact, const CurveEndpoint& endpoint, std::size_t index, Point point) {
        if (exact || !req_.is_slur || index >= endpoint.size()) {
            return exact;
        }
        const Point candidate = endpoint.candidate(index);
        return point.x == candidate.x && std::abs(point.y - candidate.y) < lifted;
    };
    const bool start_set_on = set_on(exact_start, input.start, solution.start_index, solution.start_point);
    const bool end_set_on = set_on(exact_end, input.end, solution.end_index, solution.end_point);
    const auto start_target = first ? target_of(work.start_targets, solution.start_index) : std::nullopt;
    const auto end_target = last && end != nullptr ? target_of(work.end_targets, solution.end_index) : std::nullopt;
    const auto code = [](bool on_head) {
        return on_head ? scene::AnchorSource::GlyphOutline : scene::AnchorSource::Automatic;
    };
    const auto attachments = shape::share(std::vector<scene::Attachment>{
        {solution.start_point, scene::AnchorRole::Start, code(first && exact_start && head_contact(start_target))},
        {solution.end_point, scene::AnchorRole::End, code(last && exact_end && head_contact(end_target))}});
    const ObjectClass cls = req_.is_slur ? ObjectClass::Slur : ObjectClass::Tie;
    const auto id = builder.insert_object(key, cls, owner, {solution.shape, solution.shape}, attachments, {});
    if (!id) {
        return;
    }
    if (env_.obstacle_index != nullptr) {
        env_.obstacle_index->add_curve(*id, builder.objects()[*id]);
    }
    if (!req_.is_slur) {
        share_tie_ends(plan, work, owner, *id);
    }
    relate_overlapped_slurs(work, *id);
    for (const CubicRibbon& ribbon : *solution.ribbons) {
        builder.push_paint(*id, scene::PaintLayer::Glyph, ribbon);
    }
    if (first) {
        if (const auto r = builder.push_relationship(scene::RelationshipKind::CurveNotehead, *id, start.head);
            r && start_target) {
            register_exact_curve_endpoint_contact(builder, *id, start.head, *r, *start_target, start_set_on);
        }
    }
    if (last && end != nullptr) {
        if (const auto r = builder.push_relationship(scene::RelationshipKind::CurveNotehead, *id, end->head);
            r && end_target) {
            register_exact_curve_endpoint_contact(builder, *id, end->head, *r, *end_target, end_set_on);
        }
    }
    if (previous) {
        (void)builder.push_relationship(scene::RelationshipKind::CurveContinuation, *previous, *id);
    }
    previous = id;
    if (solution.uncertified) {
        builder.push_diagnostic(scene::finding::PlacementExhausted{*id, solution.trials});
    }
}

// A tie's ends, kept for the slurs that share its heads.
void CurveSolver::share_tie_ends(const CurvePlan& plan, const PieceWork& work, const collision::ObjectOwner& owner,
                                 ObjectId id) {
    const CurveInput& input = work.piece.input;
    const CurveSolution& solution = *work.solution;
    if (work.first) {
        std::optional<collision::ObjectOwner> piece_owner;
        if (work.piece.kind == CurvePieceKind::First && work.one_staff && input.end.size() > 0) {
            piece_owner = owner;
        }
        env_.shared.starts.insert_or_assign(
            req_.start.head, SharedTieEndpoint{.piece_owner = piece_owner,
                                               .piece_end_x = input.end.size() > 0 ? input.end.candidate(0).x : 0.0,
                                               .piece_end = solution.end_point,
                                               .staff_scale = input.staff_scale,
                                               .curve = id,
                                               .point = solution.start_point,
                                               .above = plan.above});
    }
    if (work.last && req_.end != nullptr) {
        env_.shared.ends.insert_or_assign(
            req_.end->head, SharedTieEndpoint{.curve = id, .point = solution.end_point, .above = plan.above});
    }
}

void add_solved_curve(CurveSolveEnvironment& env, const CurveRequest& request) {
    CurveSolver(env, request).run();
}

}  // namespace stavel_layout::curves
