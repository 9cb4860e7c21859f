/*
 * Finds the points where a slur or tie may begin or end at a note, and pairs each with a target
 * naming what it touches. `slur_shared_tie` decides whether a slur must give way to a tie on the
 * same heads, and its answer fits the `tie` argument of `curve_endpoint_candidates`, which lists
 * the points. The targets then tell which objects the curve may touch, both for the solver and for
 * the scene's relationships. Points and targets are parallel lists and must grow together. Y grows
 * downwards, so above means a smaller y.
 */
#include "stavel/layout/curves/curve_endpoints.h"

#include <algorithm>
#include <cmath>

#include "stavel/layout/curves/endpoint_functions.h"
#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::curves {

namespace {

using Kind = CurveEndpointTarget::Kind;
using stavel_model::identity::ComponentKind;

// How far a slur's end beside a shared tie stands in from the tie's end, in staff spaces of its staff.
constexpr double kSharedTieInset = 0.25;

// How far a slur's end over or under a head stands from the head's centre line, in vertical units of the note.
constexpr double kNoteSidePortReach = 0.9;

double mid_y(const CurveSceneNode& n) {
    return (n.head_bounds.min_y + n.head_bounds.max_y) / 2.0;
}

// A fifth of the box's height in from the edge on the curve's side, where the outline is still
// likely to be met: a box from 2.0 to 3.0 gives 2.2 above and 2.8 below.
double edge_y(const Bounds& b, bool above) {
    const double h = b.max_y - b.min_y;
    return above ? b.min_y + 0.2 * h : b.max_y - 0.2 * h;
}

std::optional<Point> crossing(const EngravingShape& shape, double y, bool right_side) {
    if (y < shape.bounds().min_y || y > shape.bounds().max_y) {
        return std::nullopt;
    }
    return shape.horizontal_outline_intersection(y, right_side);
}

// A point already listed is dropped together with its target, so the earlier target keeps the
// place and the two lists stay in step.
void push_unique(CurveEndpointCandidates& c, Point p, CurveEndpointTarget target) {
    if (std::ranges::find(c.points, p) == c.points.end()) {
        c.points.push_back(p);
        c.targets.push_back(target);
    }
}

// A slur end over (or under) the middle of a head, as far from the head's centre line as a note-side port and beyond
// the note's own staccato or tenuto on that side: where the stem points the other way, or stands on the far side of
// the head from the rest of the slur (an up-stem at the slur's end, a down-stem at its start). None where the stem
// is in the way, where an accent that stands outside the slur sits over the head, or where the note's vertical unit
// is unusable.
std::optional<Point> head_side_slur_end(const CurveSceneNode& node, bool right_side, bool above,
                                        std::optional<CurveHeadMark> mark) {
    // `right_side` is the side of the head the curve lies on, so it is true at a curve's start. A
    // slur above that starts on an up-stem meets both conditions and gets no point here; one that
    // ends on an up-stem meets just the first and may stand over the head.
    const bool stem_on_curve_side = node.stem && node.stem_down != above;
    const bool stem_toward_curve = right_side ? !node.stem_down : node.stem_down;
    if ((stem_on_curve_side && stem_toward_curve) || (mark && !mark->inside_slur)) {
        return std::nullopt;
    }
    return over_head_and_mark(node, (node.head_bounds.min_x + node.head_bounds.max_x) / 2.0, above, mark);
}

}  // namespace

std::optional<Point> over_head_and_mark(const CurveSceneNode& node, double x, bool above,
                                        std::optional<CurveHeadMark> mark) {
    // With a unit of 1, a head 1.0 high and the reference line at y = 0, a bare head gives -0.9
    // above. The gap is then 0.9 - 0.5 = 0.4, so a mark whose far edge lies at -1.0 moves the
    // point out to -1.4.
    const double u = node.staff_scale * node.size_unit;
    Point p{x, node.reference_point.y + (above ? -kNoteSidePortReach : kNoteSidePortReach) * u};
    if (mark) {
        // Beyond the note's own staccato or tenuto, as far from it as from a bare head.
        const double gap = kNoteSidePortReach * u - (node.head_bounds.max_y - node.head_bounds.min_y) / 2.0;
        // The outer of the two heights wins, so a mark close to the head can't pull the point
        // inwards.
        p.y = above ? std::fmin(p.y, mark->far_edge - gap) : std::fmax(p.y, mark->far_edge + gap);
    }
    // A zero unit would put the point on the head's own centre line, so zero, subnormal, infinite
    // and NaN units give none, as do coordinates that are not finite.
    if (!std::isnormal(u) || !std::isfinite(p.x) || !std::isfinite(p.y)) {
        return std::nullopt;
    }
    return p;
}

// Differs from the end over the head's middle in taking its x from the note's column, and in not
// looking at the stem. Without a column, or with a mark that stands outside the slur, there is no
// port.
std::optional<Point> note_side_port(const CurveSceneNode& node, bool above, std::optional<CurveHeadMark> mark) {
    if (!node.column_x || (mark && !mark->inside_slur)) {
        return std::nullopt;
    }
    return over_head_and_mark(node, *node.column_x, above, mark);
}

// For example, 0.2 and 0.4 give 0.8. The result is not yet scaled: both callers multiply it by the
// staff scale, and they must agree on it, since one tests for the room that the other then leaves.
double shared_tie_lift(double te, double se) {
    return (te + se) * 0.5 + 0.5;
}

// Tries the outline at the reference point's height, then at the middle of the box, and at last
// takes the side of the box, so a point comes back even where the outline is not met.
Point curve_side_point(const CurveSceneNode& node, bool right_side) {
    if (const auto p = crossing(node.head_shape, node.reference_point.y, right_side)) {
        return {p->x, node.reference_point.y};
    }
    const double mid = mid_y(node);
    if (const auto p = crossing(node.head_shape, mid, right_side)) {
        return {p->x, mid};
    }
    return {right_side ? node.head_bounds.max_x : node.head_bounds.min_x, mid};
}

Point curve_edge_point(const CurveSceneNode& node, bool right_side, bool above) {
    const double y = edge_y(node.head_bounds, above);
    if (const auto p = crossing(node.head_shape, y, right_side)) {
        return {p->x, y};
    }
    // Here the height changes as well: the side point lies near the middle of the head, not near
    // its edge.
    return curve_side_point(node, right_side);
}

// Uses the outermost head of the note's own voice on the curve's side. Unlike `curve_edge_point`
// it has no fallback: a single head, or an outline that is not met, gives none.
std::optional<std::pair<Point, ObjectId>> chord_context_endpoint(const CurveSceneNode& node, bool right_side,
                                                                 bool above) {
    const auto heads = own_voice_heads(node);
    if (heads.size() < 2) {
        return std::nullopt;
    }
    const CurveChordHead* head = outermost_chord_head(heads, above);
    const double y = edge_y(head->shape.bounds(), above);
    const auto p = crossing(head->shape, y, right_side);
    if (!p) {
        return std::nullopt;
    }
    return std::pair{Point{p->x, y}, head->object};
}

CurveEndpointCandidates curve_endpoint_candidates(const CurveSceneNode& node, bool right_side, bool above, bool is_slur,
                                                  std::optional<Point> port,
                                                  const std::optional<SharedTieEndpoint>& tie, double te, double se,
                                                  std::optional<CurveHeadMark> mark) {
    CurveEndpointCandidates c;
    const CurveEndpointTarget head{Kind::Notehead, node.head};
    const Point side = curve_side_point(node, right_side);
    const Point edge = curve_edge_point(node, right_side, above);
    // Anything but a slur gets these two points and returns before ports, stems, beams and chord
    // heads are considered. Both stay listed even if they coincide.
    if (!is_slur) {
        c.points = {side, edge};
        c.targets = {head, head};
        return c;
    }
    if (tie) {
        const double s = node.staff_scale;
        const double lift = shared_tie_lift(te, se) * s;
        // In from the tie's own end, over the head: left of a tie that leaves the head, right of one that arrives,
        // so that a slur ending where a tie begins stands over its note instead of over the tie.
        const bool tie_leaves_rightwards = tie->point.x > (node.head_bounds.min_x + node.head_bounds.max_x) / 2.0;
        // At scale 1 with a lift of 0.8, a tie that leaves rightwards from (5.0, 2.0) gives a slur
        // above the point (4.75, 1.2).
        c.points.push_back({tie->point.x + (tie_leaves_rightwards ? -kSharedTieInset : kSharedTieInset) * s,
                            tie->point.y + (above ? -lift : lift)});
        // The target names the head, but its kind marks the point as standing clear of it, so no
        // contact is granted for it later.
        c.targets.push_back({Kind::SharedTie, node.head});
    } else {
        if (port) {
            c.points.push_back(*port);
            c.targets.push_back({Kind::NoteSidePort, node.head});
            // Holds because the port is pushed before anything else; a candidate put in front of
            // it would make the anchor name the wrong point.
            c.anchor = 0;
        }
        // A slur stands over (or under) the middle of its end heads wherever the stem leaves room, so that even a
        // short slur arcs over both heads instead of joining their sides like a tie.
        c.points.push_back(head_side_slur_end(node, right_side, above, mark).value_or(edge));
        c.targets.push_back(head);
        c.points.push_back(side);
        c.targets.push_back(head);
    }
    // True where the stem points to the curve's side: up for a curve above, down for one below.
    // The tip is offered even with a shared tie, as are the beam and chord points after it.
    if (above != node.stem_down && node.stem && node.stem_tip) {
        push_unique(c, *node.stem_tip, {Kind::Stem, *node.stem});
    }
    if (above && !node.stem_down && node.top_beam) {
        push_unique(c, node.top_beam->point, {Kind::Beam, node.top_beam->object});
    } else if (!above && node.stem_down && node.bottom_beam) {
        push_unique(c, node.bottom_beam->point, {Kind::Beam, node.bottom_beam->object});
    }
    if (const auto context = chord_context_endpoint(node, right_side, above)) {
        push_unique(c, context->first, {Kind::ChordHead, context->second});
    }
    return c;
}

void push_curve_endpoint_candidate(std::vector<Point>& points, std::vector<CurveEndpointTarget>& targets, double x,
                                   double y) {
    const Point p{x, y};
    if (std::ranges::find(points, p) == points.end()) {
        points.push_back(p);
        // The 0 is a filler, though it is also the id of a real object, so code that reads targets
        // must look at the kind before the id.
        targets.push_back({Kind::Free, 0});
    }
}

// Returns the outermost tie on the slur's side that shares one of the note's heads, but only where
// the slur's ordinary end would not already clear it.
std::optional<SharedTieEndpoint> slur_shared_tie(const CurveSceneNode& node, bool right_side, bool above,
                                                 const SharedNoteCurves& shared, double te, double se) {
    std::vector<ObjectId> heads{node.head};
    for (const CurveChordHead* h : own_voice_heads(node)) {
        heads.push_back(h->object);
    }
    // The note's main head may also be among its voice's heads, so repeats are removed. The sorted
    // order also settles which of two equally high ties is taken.
    std::ranges::sort(heads);
    heads.erase(std::unique(heads.begin(), heads.end()), heads.end());
    std::optional<SharedTieEndpoint> chosen;
    const auto consider = [&](const SharedTieEndpoint& entry) {
        if (entry.above != above) {
            return;
        }
        // An equal height replaces the choice, so the later entry wins: the higher head id, and on
        // one head the tie that starts there over the one that ends.
        if (!chosen || (above ? entry.point.y <= chosen->point.y : entry.point.y >= chosen->point.y)) {
            chosen = entry;
        }
    };
    for (ObjectId id : heads) {
        // A tie that ends at this head lies to its left, so it matters just where the slur
        // arrives. Ties that start here are looked at for both ends of a slur.
        if (!right_side) {
            if (const auto it = shared.ends.find(id); it != shared.ends.end()) {
                consider(it->second);
            }
        }
        if (const auto it = shared.starts.find(id); it != shared.starts.end()) {
            consider(it->second);
        }
    }
    if (!chosen) {
        return std::nullopt;
    }
    double y = curve_edge_point(node, right_side, above).y;
    if (const auto context = chord_context_endpoint(node, right_side, above)) {
        // The chord's outermost head counts if it reaches further out than the note's own edge
        // point.
        if (above ? context->first.y < y : context->first.y > y) {
            y = context->first.y;
        }
    }
    const double lift = shared_tie_lift(te, se) * node.staff_scale;
    // A tie above at y = 2.0 with a lift of 0.8 sets the limit at 1.2. A slur end at 1.5 is too
    // close and takes the tie's endpoint; one at 1.0 is already clear and gives none.
    const double limit = above ? chosen->point.y - lift : chosen->point.y + lift;
    if (above ? y >= limit : y <= limit) {
        return chosen;
    }
    return std::nullopt;
}

// True where the curve climbs or falls more than it runs: edges at (0, 0) and (2, 3) qualify if
// the ports also run rightwards, while (0, 0) and (3, 3) do not. The heights of the ports are
// checked just for being finite.
bool vertically_dominant_note_side_ports(Point start_edge, Point end_edge, Point start_port, Point end_port) {
    for (double v :
         {start_edge.x, start_edge.y, end_edge.x, end_edge.y, start_port.x, start_port.y, end_port.x, end_port.y}) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    const double run = end_edge.x - start_edge.x;
    return run > 1e-8 && end_port.x - start_port.x > 1e-8 && run < std::fabs(end_edge.y - start_edge.y);
}

SharedList<std::optional<ObjectId>> curve_endpoint_contact_targets(std::span<const CurveEndpointTarget> targets) {
    std::vector<std::optional<ObjectId>> owners;
    owners.reserve(targets.size());
    for (const CurveEndpointTarget& t : targets) {
        // The empty entry is kept rather than skipped, so that each owner stays at the index of
        // its candidate point.
        owners.push_back(t.kind == Kind::SharedTie || t.kind == Kind::Free ? std::nullopt
                                                                           : std::optional<ObjectId>(t.object));
    }
    return shape::share(std::move(owners));
}

// Lets the curve touch the object its chosen end stands on. The head's relationship with the curve
// already exists and just receives an allowance, while stems, beams and other chord heads need a
// new relationship first. An end that is not exact changes nothing.
void register_exact_curve_endpoint_contact(scene::EngravingSceneBuilder& builder, ObjectId curve, ObjectId head,
                                           collision::RelationshipId relationship, CurveEndpointTarget target,
                                           bool exact) {
    if (!exact) {
        return;
    }
    const auto relate = [&](scene::RelationshipKind kind, scene::ContactReason reason) {
        // Ids index the builder's object list, so the curve and its target must both be in it, and
        // a curve is not related to itself.
        if (target.object == curve || curve >= builder.objects().size() || target.object >= builder.objects().size()) {
            return;
        }
        // If the builder adds no relationship, there is nothing to attach an allowance to.
        if (const auto added = builder.push_relationship(kind, curve, target.object)) {
            builder.push_contact_allowance(*added, reason);
        }
    };
    switch (target.kind) {
        case Kind::Notehead:
        case Kind::NoteSidePort:
            // The given relationship belongs to `head`, so it must not excuse contact with another
            // notehead.
            if (target.object == head) {
                builder.push_contact_allowance(relationship, scene::ContactReason::CurveNotehead);
            }
            break;
        case Kind::Stem:
            relate(scene::RelationshipKind::CurveStem, scene::ContactReason::CurveStem);
            break;
        case Kind::Beam:
            relate(scene::RelationshipKind::CurveBeam, scene::ContactReason::CurveBeam);
            break;
        case Kind::ChordHead:
            relate(scene::RelationshipKind::CurveChordHead, scene::ContactReason::CurveNotehead);
            break;
        case Kind::SharedTie:
        case Kind::Free:
            break;
    }
}

// Tries one given pair of ends together: both points are added to copies of the candidate lists,
// and the solver is told to use them as a pair. The caller's input is left as it was.
std::optional<CoherentEndpointTrial> solve_coherent_curve_endpoint_trial(
    const CurveInput& input, std::span<const CurveObstacle> obstacles, std::pair<Point, Point> points,
    std::pair<CurveEndpointTarget, CurveEndpointTarget> targets, const EngravingDefaults& defaults,
    const LayoutStyle& style, const CurveSearchSummary* plain) {
    const auto owner_of = [](const CurveEndpointTarget& t) {
        return t.kind == Kind::SharedTie || t.kind == Kind::Free ? std::nullopt : std::optional<ObjectId>(t.object);
    };
    const auto extended = [](const CurveEndpoint& e, Point p, std::optional<ObjectId> owner) {
        CurveEndpoint out = e;
        std::vector<Point> candidates(e.candidates->begin(), e.candidates->end());
        std::vector<std::optional<ObjectId>> owners(e.owners->begin(), e.owners->end());
        candidates.push_back(p);
        owners.push_back(owner);
        // Makes a new shared list instead of adding to the old one, which other holders may still
        // be reading. Points and owners are extended alike, so their indices still match.
        out.candidates = shape::share(std::move(candidates));
        out.owners = shape::share(std::move(owners));
        return out;
    };
    CurveInput copy = input;
    copy.start = extended(input.start, points.first, owner_of(targets.first));
    copy.end = extended(input.end, points.second, owner_of(targets.second));
    // The tried points were appended, so the last index of each list names them.
    auto solution = solve_curve_with_coherent_endpoint_pair(copy, obstacles, defaults, style, copy.start.size() - 1,
                                                            copy.end.size() - 1, plain);
    if (!solution) {
        return std::nullopt;
    }
    // The extended input goes back with the solution, since the caller's own lists lack the two
    // added points.
    return CoherentEndpointTrial{std::move(copy), std::move(*solution), targets};
}

bool is_node_primary_beam(const CurveSceneNode& node, const scene::PlacedObject& beam) {
    const SourceId* id = beam.key.source_id();
    // An object without a source id is no match, and the null test must stay ahead of the reads
    // through `id`. Beams of other levels fail, and so does a level 1 beam whose owner differs in
    // system, lane, staff, voice or measure.
    return id != nullptr && id->component.kind() == ComponentKind::Beam && id->component.level() == 1 &&
           id->part == node.source.part && beam.owner.system == node.system_index &&
           beam.owner.lane == node.part_index && beam.owner.staff == node.staff && beam.owner.voice == node.voice &&
           beam.owner.measure == node.measure_index;
}

}  // namespace stavel_layout::curves
