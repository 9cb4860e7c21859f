// Where a slur or tie may attach: each end's candidate points, best first, each tagged with what it touches (the
// notehead, a port beside it, a tie leaving the same note, the stem, the beam, another head of the chord); the tie
// that a slur starts or ends beside; and the contacts a placed curve is allowed with what its ends touch.
#pragma once

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "stavel/layout/curves/curve_nodes.h"
#include "stavel/layout/curves/shape_search.h"

namespace stavel_layout::curves {

struct CurveEndpointTarget {
    enum class Kind : std::uint8_t {
        Notehead = 0,
        NoteSidePort = 1,
        SharedTie = 2,
        Stem = 3,
        Beam = 4,
        ChordHead = 5,
        Free = 6,
    };
    Kind kind = Kind::Free;
    ObjectId object = 0;  ///< unused for `Free`
    friend bool operator==(const CurveEndpointTarget&, const CurveEndpointTarget&) = default;
};

struct CurveEndpointCandidates {
    std::optional<std::size_t> anchor;  ///< 0 when a note-side port was put first
    std::vector<Point> points;
    std::vector<CurveEndpointTarget> targets;
};

/// A tie's end at a notehead, as later slurs from or to that note read it.
struct SharedTieEndpoint {
    /// The owner of the tie's object when it is the first piece of a tie broken at a system end, on one staff.
    std::optional<collision::ObjectOwner> piece_owner;
    double piece_end_x = 0.0;
    Point piece_end;
    double staff_scale = 1.0;
    ObjectId curve = 0;
    Point point;  ///< the tie's own end at this notehead
    bool above = false;
};

/// A slur placed whole on one staff, with the times of its two notes.
struct PlacedSlurSpan {
    ObjectId curve = 0;
    Ratio start;
    Ratio end;
};

/// The ties placed so far in a pass, by the notehead they start at and the one they end at, the slurs placed whole
/// on one staff, and the counter of synthetic keys of later curve pieces.
struct SharedNoteCurves {
    std::map<ObjectId, SharedTieEndpoint> starts;
    std::map<ObjectId, SharedTieEndpoint> ends;
    /// By (part, staff), in the order they were placed: by the time of their last note, as the pass meets them.
    std::map<std::pair<std::uint32_t, std::uint8_t>, std::vector<PlacedSlurSpan>> slurs;
    std::uint32_t segment_key_counter = 0;
};

/// Between the centre lines of a tie and a slur that leave the same point, before the staff's scale.
[[nodiscard]] double shared_tie_lift(double tie_end_thickness, double slur_end_thickness);

/// The side point of a node: where its head's outline crosses the reference height, on the right or the left.
[[nodiscard]] Point curve_side_point(const CurveSceneNode& node, bool right_side);
/// The edge point: the crossing a fifth of the head's height inside its top (above) or bottom.
[[nodiscard]] Point curve_edge_point(const CurveSceneNode& node, bool right_side, bool above);

/// The note's own articulation where it stands on the curve's side of the head.
struct CurveHeadMark {
    double far_edge = 0.0;     ///< its top for a curve above, its bottom below
    bool inside_slur = false;  ///< a staccato or tenuto, which a slur encloses; an accent stands outside it
};

/// The point at x as far over (or under) the head's centre line as a slur end there stands, beyond the note's own
/// `mark` on that side; none where the note's vertical unit is unusable.
[[nodiscard]] std::optional<Point> over_head_and_mark(const CurveSceneNode& node, double x, bool above,
                                                      std::optional<CurveHeadMark> mark);

/// A port beside the note's column that a slur may start or end at, over (or under) the head and beyond the note's
/// own staccato or tenuto; none where the note has no column, or where an accent that stands outside the slur sits
/// over the head, so that a slur set on the port would start or end on the accent.
[[nodiscard]] std::optional<Point> note_side_port(const CurveSceneNode& node, bool above,
                                                  std::optional<CurveHeadMark> mark);

/// `mark`: a slur standing over the head's middle stands beyond a mark it encloses; beside a mark it does not
/// enclose it keeps to the head's edge.
[[nodiscard]] CurveEndpointCandidates curve_endpoint_candidates(const CurveSceneNode& node, bool right_side, bool above,
                                                                bool is_slur, std::optional<Point> preferred_port,
                                                                const std::optional<SharedTieEndpoint>& tie,
                                                                double tie_end_thickness, double slur_end_thickness,
                                                                std::optional<CurveHeadMark> mark);
void push_curve_endpoint_candidate(std::vector<Point>& points, std::vector<CurveEndpointTarget>& targets, double x,
                                   double y);
/// The outermost head of the node's own voice on the curve's side, with its attachment point.
[[nodiscard]] std::optional<std::pair<Point, ObjectId>> chord_context_endpoint(const CurveSceneNode& node,
                                                                               bool right_side, bool above);
/// The tie on the same side that a slur end at this node must start or end beside.
[[nodiscard]] std::optional<SharedTieEndpoint> slur_shared_tie(const CurveSceneNode& node, bool right_side, bool above,
                                                               const SharedNoteCurves& shared, double tie_end_thickness,
                                                               double slur_end_thickness);
/// Both edge points and both ports run left to right, and the edge points lie further apart vertically than
/// horizontally.
[[nodiscard]] bool vertically_dominant_note_side_ports(Point start_edge, Point end_edge, Point start_port,
                                                       Point end_port);
[[nodiscard]] SharedList<std::optional<ObjectId>> curve_endpoint_contact_targets(
    std::span<const CurveEndpointTarget> targets);
/// After insertion: lets the curve touch what its end sits exactly on.
void register_exact_curve_endpoint_contact(scene::EngravingSceneBuilder& builder, ObjectId curve, ObjectId head,
                                           collision::RelationshipId relationship, CurveEndpointTarget target,
                                           bool exact);

struct CoherentEndpointTrial {
    CurveInput input;
    CurveSolution solution;
    std::pair<CurveEndpointTarget, CurveEndpointTarget> targets;
};
/// The curve solved on one given pair of ends, added as candidates; only when certified on exactly them.
[[nodiscard]] std::optional<CoherentEndpointTrial> solve_coherent_curve_endpoint_trial(
    const CurveInput& input, std::span<const CurveObstacle> obstacles, std::pair<Point, Point> points,
    std::pair<CurveEndpointTarget, CurveEndpointTarget> targets, const EngravingDefaults& defaults,
    const LayoutStyle& style, const CurveSearchSummary* plain = nullptr);

/// Whether the beam is the node's primary beam, in its measure, staff and voice.
[[nodiscard]] bool is_node_primary_beam(const CurveSceneNode& node, const scene::PlacedObject& beam);

}  // namespace stavel_layout::curves
