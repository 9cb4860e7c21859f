// The solver of one slur or tie, shared by the files that hold its steps: what a curve sets up for its pieces, what
// a piece carries from step to step, and the steps themselves. curve_solve.cpp runs a curve from its side through
// its pieces to their placing; curve_retries.cpp holds the retries that reshape a solved piece.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "stavel/layout/curves/curve_endpoints.h"
#include "stavel/layout/curves/curve_memory.h"
#include "stavel/layout/curves/curve_obstacles.h"
#include "stavel/layout/curves/curve_solve.h"
#include "stavel/layout/curves/shape_search.h"
#include "stavel/layout/curves/slur_tuplets.h"

namespace stavel_layout::curves {

// How far from a system's left a piece carried onto it begins, in staff spaces of the system's width.
inline constexpr double kPieceMargin = 0.6;
// The staff position of a five-line staff's top line, counted in steps from its bottom line.
inline constexpr std::int32_t kTopLinePosition = 8;

// Everything one curve sets up for its pieces.
struct CurvePlan {
    CurveInput input;
    bool above = false;
    std::optional<SharedTieEndpoint> start_tie;
    std::optional<SharedTieEndpoint> end_tie;
    CurveEndpointCandidates start_cands;
    CurveEndpointCandidates end_cands;
    bool stem_pair_first = false;
    std::optional<std::pair<Point, Point>> side_ports;
    std::optional<ObjectId> routed_obstacle;
    double scale = 1.0;
    double lift = 0.0;  ///< between a shared tie and the slur, unscaled
};

// What one piece of a curve carries from step to step while it is solved.
struct PieceWork {
    CurveSegmentInput piece;
    bool whole = false;
    bool first = false;
    bool last = false;
    bool one_staff = false;
    std::optional<ObjectId> allowed;  ///< the shared tie a slur piece may end beside
    // What each candidate of this piece touches.
    std::vector<CurveEndpointTarget> start_targets;
    std::vector<CurveEndpointTarget> end_targets;
    // The window obstacles are gathered in.
    double left = std::numeric_limits<double>::infinity();
    double right = -std::numeric_limits<double>::infinity();
    double unwidened_left = 0.0;
    double system_left = std::numeric_limits<double>::quiet_NaN();
    bool widened = false;
    // A tie or slur arriving at a system's first note.
    bool incoming_tie = false;
    std::optional<ObjectId> incoming_stem;
    std::optional<ObjectId> incoming_flag;
    std::optional<std::pair<Point, Point>> incoming_ports;
    CurveObstacleGathering gathered;
    std::vector<CurveObstacle> obstacles;  ///< the gathered ones inside the unwidened window
    std::optional<CurveSolution> solution;
    // What the first search of this very input and these obstacles found, while the input stays the one searched.
    CurveSearchSummary first_search;
    bool input_searched = false;
    /// Whether the slur's nominal arc meets an accidental of its own notes, once worked out or recalled.
    std::optional<bool> arc_meets_own_accidental;
    /// The tuplet numbers of the slur's own notes that it lies on, each with how far it moves to stand beyond it.
    std::vector<TupletLift> lifted_tuplets;
    /// The earlier slurs of the staff that the score overlaps with this one, which it may cross.
    std::vector<ObjectId> overlapped_slurs;
};

// A tie this far from the heads it joins, in staff spaces of its staff, has left them: it reads as a slur over what
// lies between them.
inline constexpr double kTieReachFromHeads = 2.5;
// An inner tie this far from the heads it joins, in staff spaces of its staff, was driven round the ink about them.
inline constexpr double kInnerTieReachFromHeads = 1.25;

class CurveSolver {
  public:
    CurveSolver(CurveSolveEnvironment& env, const CurveRequest& request) : env_(env), req_(request) {}
    void run();

  private:
    bool choose_side() const;
    [[nodiscard]] std::optional<CurveHeadMark> head_mark(const CurveSceneNode& n, bool above) const;
    void build_candidates(CurvePlan& plan) const;
    void apply_endpoint_rules(CurvePlan& plan) const;
    void translate_past_end_articulation(CurvePlan& plan) const;
    std::optional<std::vector<CurveSegmentInput>> pieces(const CurvePlan& plan) const;
    [[nodiscard]] CurvePlan plan_on_side(bool above);
    [[nodiscard]] PieceWork work_piece(const CurvePlan& plan, CurveSegmentInput piece);
    void solve_piece(const CurvePlan& plan, PieceWork& work) const;
    [[nodiscard]] std::optional<PieceWork> on_notes_under_own_tuplets(const CurvePlan& plan,
                                                                      const PieceWork& work) const;
    [[nodiscard]] bool tie_leaves_its_heads(const PieceWork& work, double reach_from_heads = kTieReachFromHeads) const;
    [[nodiscard]] bool tie_driven_off_its_heads(const PieceWork& work, double reach_from_heads) const;
    [[nodiscard]] bool inner_tie_of_chord(bool above) const;
    void place_piece(const CurvePlan& plan, const PieceWork& work, std::optional<ObjectId>& previous);
    PieceWork begin_piece(CurveSegmentInput piece);
    void end_beside_shared_tie(const CurvePlan& plan, PieceWork& work) const;
    void choose_endpoint_targets(const CurvePlan& plan, PieceWork& work) const;
    void start_tie_right_of_flag(const CurvePlan& plan, PieceWork& work) const;
    void open_window(PieceWork& work) const;
    void widen_for_incoming_tie(const CurvePlan& plan, PieceWork& work) const;
    void widen_for_incoming_slur(const CurvePlan& plan, PieceWork& work) const;
    void keep_ends_off_staff_lines(PieceWork& work) const;
    void gather_obstacles(const CurvePlan& plan, PieceWork& work) const;
    void set_aside_overlapped_slurs(PieceWork& work) const;
    void relate_overlapped_slurs(const PieceWork& work, ObjectId id);
    CurveSearchSettings search_settings() const;
    bool rememberable(const PieceWork& work) const;
    CurveSearchQuestion search_question(const PieceWork& work) const;
    bool recall_solution(PieceWork& work) const;
    void remember_solution(const PieceWork& work) const;
    void search_solution(const CurvePlan& plan, PieceWork& work) const;
    std::optional<scene::EndpointNeighborWitness> endpoint_neighbor_witness(
        const CurvePlan& plan, const PieceWork& work, const CurveSolution& retried,
        std::span<const CurveObstacle> rerouted, const std::map<ObjectId, CurveObstacleRouting>& routes) const;
    scene::ObjectKey piece_key(const PieceWork& work, std::uint32_t measure);
    void insert_piece(const CurvePlan& plan, const PieceWork& work, std::optional<ObjectId>& previous);
    void share_tie_ends(const CurvePlan& plan, const PieceWork& work, const collision::ObjectOwner& owner, ObjectId id);
    double system_left(std::uint32_t system) const;
    double carried_left(const CurveSystemExtent& s) const;
    [[nodiscard]] std::optional<double> start_after_opening_barline(const CurveSystemExtent& s) const;
    [[nodiscard]] double end_before_closing_barline(const CurveSystemExtent& s) const;
    std::uint32_t piece_measure(const CurveSegmentInput& piece, std::span<const std::uint32_t> measure_systems) const;

    // The retries that reshape a solved piece (curve_retries.cpp).
    void retry_incoming_tie_past_attributes(PieceWork& work) const;
    void retry_from_side_ports(const CurvePlan& plan, PieceWork& work) const;
    [[nodiscard]] std::optional<std::pair<Point, Point>> side_ports(const CurvePlan& plan, const PieceWork& work) const;
    [[nodiscard]] bool arc_meets_own_accidental(const PieceWork& work) const;
    [[nodiscard]] std::optional<CoherentEndpointTrial> side_port_trial(
        const PieceWork& work, std::pair<Point, Point> ports,
        std::pair<CurveEndpointTarget, CurveEndpointTarget> targets) const;
    void end_carried_tie_before_accidental(PieceWork& work) const;
    void end_tie_before_its_accidental(PieceWork& work) const;
    template <class Also>
    std::optional<double> before_end_accidentals(const PieceWork& work, Point start, Point head,
                                                 const Also& also) const;
    void adopt_if_certified(PieceWork& work, CurveInput shorter) const;
    void adopt_if_no_worse(PieceWork& work, CurveInput shorter) const;
    void take_shorter(PieceWork& work, CurveInput shorter, CurveSolution solved) const;
    [[nodiscard]] std::set<ObjectId> touched(const PieceWork& work, const CurveInput& input,
                                             const CurveSolution& solution, double from) const;
    void keep_tie_between_its_chords(PieceWork& work) const;
    [[nodiscard]] bool passes_beyond_another_tie(const PieceWork& work) const;
    void level_break_with_chosen_end(PieceWork& work) const;

    CurveSolveEnvironment& env_;
    const CurveRequest& req_;
    std::optional<double> plan_end_x_;  ///< the end's first candidate, once the candidates stand
    bool above_ = false;                ///< the curve's side, once chosen
};

}  // namespace stavel_layout::curves
