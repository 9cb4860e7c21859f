/*
 * Turns tie and slur marks on notes into curve requests and has them solved one at a time.
 * add_curve_scene builds the nodes, sets their default tie sides, sorts them by time and hands
 * them to a CurveScenePass. The pass keeps unfinished ties in a map by pitch until a later mark
 * closes them, while slurs are paired up front, before the walk. Each solved curve goes into the
 * scene and into the obstacle index that later curves are shaped against, so the order of the walk
 * affects the result. Places in the sorted node list serve as handles throughout, so the list must
 * not change during a walk.
 */
#include "stavel/layout/curves/curve_scene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "stavel/layout/curves/curve_nodes.h"
#include "stavel/layout/curves/curve_solve.h"
#include "stavel/layout/prepare/curve_planning.h"

namespace stavel_layout::curves {

namespace {

using stavel_model::identity::ComponentKind;
using stavel_model::music::Step;
using stavel_model::notation::SlurMark;
using stavel_model::notation::SpannerPhase;
using stavel_model::notation::TiedMark;
using stavel_model::score::LifecyclePhase;

// Semitones of the written step from C of octave 0, so that enharmonic spellings tie.
constexpr int step_semitones(Step step) {
    // Indexed by the enum's value, so the entries must stay in the order of Step. The common
    // offset of 12 does no harm, since pitches are only compared with each other.
    constexpr int table[] = {12, 14, 16, 17, 19, 21, 23};
    return table[static_cast<int>(step)];
}

// The sum stays a Ratio so that a fractional alteration compares exactly as a map key. B sharp of
// octave 3 gives 23 + 36 + 1 = 60, and C of octave 4 gives 12 + 48 + 0 = 60, so the two share a
// key.
Ratio exact_pitch(const CurveSceneNode& n) {
    return Ratio(step_semitones(n.pitch.step) + 12 * n.pitch.octave, 1) + n.pitch.alter;
}

using TieKey = std::tuple<std::uint32_t, std::uint8_t, Ratio, std::uint8_t>;
using PitchKey = std::tuple<std::uint32_t, std::uint8_t, Ratio>;

// A missing value becomes kCurveSideNotGiven and not a default side, so that a start mark without
// a side can still take the one on its stop mark.
std::uint8_t side_byte(const std::optional<stavel_model::notation::Placement>& p) {
    return p ? (*p == stavel_model::notation::Placement::Above ? kCurveSideAbove : kCurveSideBelow)
             : kCurveSideNotGiven;
}
std::uint8_t side_byte(const std::optional<stavel_model::notation::CurveOrientation>& o) {
    return o ? (*o == stavel_model::notation::CurveOrientation::Over ? kCurveSideAbove : kCurveSideBelow)
             : kCurveSideNotGiven;
}

// The line type is cast by number, so CurveLineKind must keep the same values as the notation's
// line type.
CurveLineStyle curve_line_style(const stavel_model::notation::LineStyle& line) {
    return {.dash_length = line.dash_length,
            .space_length = line.space_length,
            .kind = static_cast<CurveLineKind>(line.line_type)};
}

// A style that asks for more than a plain solid line.
bool is_styled(const stavel_model::notation::LineStyle& line) {
    // Decides which mark of a pair gives the curve its line: the start's wins if it is styled,
    // otherwise the stop's is used.
    return line.dash_length || line.space_length || line.line_type != stavel_model::notation::LineType::Solid;
}

// A tie that has begun and waits for its end. It keeps what the start mark said, because the
// request is made only when the closing mark is met.
struct OpenCurve {
    std::size_t start = 0;  ///< the start node, by its place in time order
    stavel_model::notation::LineStyle line;
    std::uint8_t placement = kCurveSideNotGiven;
    std::uint8_t orientation = kCurveSideNotGiven;
    SourceId identity;
};

// Good for one walk: by_pitch_ and slur_marks_ are appended to and never cleared, so a second walk
// would count each node and mark twice.
class CurveScenePass {
  public:
    CurveScenePass(std::vector<CurveSceneNode> nodes, CurveSolveEnvironment& env)
        : nodes_(std::move(nodes)), env_(env) {}

    void walk();

  private:
    void tie_mark(std::size_t n, std::size_t ordinal, const TiedMark& mark);
    void pair_slurs();
    void slur_mark(std::size_t at);
    void solve_tie(const OpenCurve& open, const TiedMark* stop, std::optional<std::size_t> end);
    void solve_tie_starting_at_slur_end(std::size_t n);
    // A stop finds its start only if part, voice, sounding pitch and number all agree. The staff
    // is left out, so a tie may end on another staff of its part.
    TieKey tie_key(std::size_t n, std::uint8_t number) const {
        const CurveSceneNode& node = nodes_[n];
        return {node.part_index, node.voice, exact_pitch(node), number};
    }

    std::vector<CurveSceneNode> nodes_;
    CurveSolveEnvironment& env_;
    // Holds at most one open tie per key. Those still here when the walk ends are not drawn.
    std::map<TieKey, OpenCurve> open_ties_;
    /// Every slur mark in the order the walk meets them, as (node, mark), with the mark whose slur each closes.
    std::vector<std::pair<std::size_t, std::size_t>> slur_marks_;
    // Runs parallel to slur_marks_: each entry is the index there of the opening mark, or empty
    // where the mark closes nothing.
    std::vector<std::optional<std::size_t>> slur_starts_;
    std::map<PitchKey, std::vector<std::size_t>> by_pitch_;  ///< node places in time order
};

// Both `stop` and `end` are empty for a tie left ringing, which then takes its line and side from
// its own mark alone. The request refers to nodes in nodes_, which is sound because
// add_solved_curve finishes with it before returning.
void CurveScenePass::solve_tie(const OpenCurve& open, const TiedMark* stop, std::optional<std::size_t> end) {
    const CurveSceneNode& start = nodes_[open.start];
    const auto choose = [&](std::uint8_t from_start, std::uint8_t from_stop) {
        return from_start != kCurveSideNotGiven ? from_start : from_stop;
    };
    // The staves form a set, so a tie whose ends share a staff yields one entry; the solver takes
    // a set of size one to mean a curve on a single staff.
    const CurveRequest request{
        .is_slur = false,
        .start = start,
        .end = end ? &nodes_[*end] : nullptr,
        .identity = open.identity,
        .line_style = curve_line_style(stop == nullptr || is_styled(open.line) ? open.line : stop->line),
        .placement = choose(open.placement, stop ? side_byte(stop->placement) : kCurveSideNotGiven),
        .orientation = choose(open.orientation, stop ? side_byte(stop->orientation) : kCurveSideNotGiven),
        .staves = end ? std::set<std::uint8_t>{start.staff, nodes_[*end].staff} : std::set<std::uint8_t>{start.staff},
        .several_staves = false};
    add_solved_curve(env_, request);
}

void CurveScenePass::tie_mark(std::size_t n, std::size_t ordinal, const TiedMark& mark) {
    const CurveSceneNode& node = nodes_[n];
    SourceId identity = node.source;
    identity.component = ComponentKind::Tied;
    identity.ordinal = ordinal;
    // Built before the phase is known because a start, a continue and a let-ring mark each need
    // it: the first two to open a tie, the last to solve one at once.
    const OpenCurve here{n, mark.line, side_byte(mark.placement), side_byte(mark.orientation), identity};
    const TieKey key = tie_key(n, mark.number);
    switch (mark.phase) {
        case LifecyclePhase::Start:
            // A second start under the same key replaces the first, whose tie is then not drawn.
            open_ties_.insert_or_assign(key, here);
            break;
        case LifecyclePhase::Stop:
        case LifecyclePhase::Continue: {
            const auto it = open_ties_.find(key);
            // Without an open tie under the key nothing is drawn, and a continue does not open one
            // either. This is also how a stop passes quietly when its tie was already solved early
            // at a slur's end.
            if (it == open_ties_.end()) {
                break;
            }
            // Copied out because the erase destroys the map entry. The erase must also come before
            // a continue opens its next tie under the same key.
            const OpenCurve open = it->second;
            open_ties_.erase(it);
            solve_tie(open, &mark, n);
            if (mark.phase == LifecyclePhase::Continue) {
                open_ties_.insert_or_assign(key, here);
            }
            break;
        }
        case LifecyclePhase::LetRing:
            solve_tie(here, nullptr, std::nullopt);
            break;
    }
}

// Solves ties that start on the note where a slur ends ahead of their turn, so that the slur can
// find the tie's end point at the shared head. It relies on the walk having handled the note's tie
// marks already, which puts those ties in open_ties_.
void CurveScenePass::solve_tie_starting_at_slur_end(std::size_t n) {
    const CurveSceneNode& node = nodes_[n];
    for (const TiedMark& mark : node.tie_marks) {
        if (mark.phase != LifecyclePhase::Start) {
            continue;
        }
        const TieKey key = tie_key(n, mark.number);
        const auto open = open_ties_.find(key);
        // The open tie must come from this very head: another head with the same pitch, voice and
        // number may have replaced it under the key.
        if (open == open_ties_.end() || nodes_[open->second.start].head != node.head) {
            continue;
        }
        const auto& places = by_pitch_[{node.part_index, node.voice, exact_pitch(node)}];
        const TiedMark* found = nullptr;
        std::size_t found_at = 0;
        // Places were added in ascending order, so the binary search lands on the first one after
        // this note. With places 3, 8 and 15 and n = 3, the search begins at 8.
        for (auto it = std::ranges::upper_bound(places, n); it != places.end() && found == nullptr; ++it) {
            for (const TiedMark& other : nodes_[*it].tie_marks) {
                if (other.number == mark.number) {
                    found = &other;
                    found_at = *it;
                    break;
                }
            }
        }
        // Only a plain stop is taken early. If the next mark with this number is a continue, the
        // tie stays open for tie_mark, which must also open the following one.
        if (found != nullptr && found->phase == LifecyclePhase::Stop) {
            // Erasing the tie here keeps the walk from drawing it again when it reaches the stop.
            const OpenCurve start = open->second;
            open_ties_.erase(open);
            solve_tie(start, found, found_at);
        }
    }
}

// The slurs pair as the curve plan paired them, over the nodes in time order.
void CurveScenePass::pair_slurs() {
    // Filled in step with slur_marks_, so an index that pair_slur_marks returns is valid in both
    // lists.
    std::vector<prepare::SlurMarkEnd> ends;
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
        const auto& slurs = nodes_[n].slur_marks;
        for (const std::size_t k : prepare::pairing_order(slurs)) {
            slur_marks_.emplace_back(n, k);
            ends.push_back({.part = nodes_[n].part_index,
                            .voice = nodes_[n].voice,
                            .measure = nodes_[n].measure_index,
                            .onset = nodes_[n].onset,
                            .number = slurs[k].number,
                            .phase = slurs[k].phase});
        }
    }
    slur_starts_ = prepare::pair_slur_marks(ends);
}

// The slur mark met at place `at` of the walk: a stop or continue solves the slur it closes.
void CurveScenePass::slur_mark(std::size_t at) {
    const auto [n, ordinal] = slur_marks_[at];
    const SlurMark& mark = nodes_[n].slur_marks[ordinal];
    // A start draws nothing by itself, and neither does a stop or continue that was paired with no
    // opening mark.
    if (mark.phase == SpannerPhase::Start || !slur_starts_[at]) {
        return;
    }
    const auto [from, from_ordinal] = slur_marks_[*slur_starts_[at]];
    const CurveSceneNode& start = nodes_[from];
    const CurveSceneNode& node = nodes_[n];
    const SlurMark& opening = start.slur_marks[from_ordinal];
    SourceId identity = start.source;
    identity.component = ComponentKind::Slur;
    identity.ordinal = from_ordinal;
    const auto choose = [](std::uint8_t from_start, std::uint8_t from_stop) {
        return from_start != kCurveSideNotGiven ? from_start : from_stop;
    };
    // Must come before the slur is solved, since the solver looks up ties at the slur's heads
    // among those already placed.
    solve_tie_starting_at_slur_end(n);
    const CurveStaffContext staves = curve_staff_context(start, node, nodes_, &env_.direction_index);
    const CurveRequest request{.is_slur = true,
                               .start = start,
                               .end = &node,
                               .identity = identity,
                               .line_style = curve_line_style(is_styled(opening.line) ? opening.line : mark.line),
                               .placement = choose(side_byte(opening.placement), side_byte(mark.placement)),
                               .orientation = choose(side_byte(opening.orientation), side_byte(mark.orientation)),
                               .staves = staves.staves,
                               .several_staves = staves.several_staves};
    add_solved_curve(env_, request);
}

void CurveScenePass::walk() {
    // The whole pitch index is needed before the first mark is handled, because the early solving
    // of ties looks ahead to later notes.
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
        by_pitch_[{nodes_[n].part_index, nodes_[n].voice, exact_pitch(nodes_[n])}].push_back(n);
    }
    pair_slurs();
    std::size_t at = 0;
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
        // Marks that end a curve first, as the curve plan paired them; the identity keeps the written index.
        const auto ties = nodes_[n].tie_marks;
        // If a note's start came before its stop of the same number, it would overwrite the open
        // tie and the stop would then close a tie from the note to itself.
        for (const std::size_t k : prepare::pairing_order(ties)) {
            tie_mark(n, k, ties[k]);
        }
        // `at` counts through slur_marks_, which pair_slurs filled node by node in this same
        // order, so the loop must advance once for each mark even when slur_mark draws nothing.
        for (std::size_t k = 0; k < nodes_[n].slur_marks.size(); ++k) {
            slur_mark(at++);
        }
    }
}

// A clef, key or time signature: one that opens a system, or a change in a measure.
bool is_opening_attribute(const scene::PlacedObject& o) {
    if (o.object_class == collision::ObjectClass::Staff) {
        return false;
    }
    if (const SourceId* key = o.key.source_id()) {
        const ComponentKind kind = key->component.kind();
        return kind == ComponentKind::Clef || kind == ComponentKind::KeySignature ||
               kind == ComponentKind::TimeSignature;
    }
    const scene::SyntheticRef* synthetic = o.key.synthetic_ref();
    return synthetic != nullptr && synthetic->kind == scene::SyntheticKind::BoundaryAttribute;
}

// Each system's x range, from the measures it holds, and where on each staff the clef, key and time signature that
// open it end: a tie or slur carried onto the system starts after them, as engravers set it, not at the first
// measure's edge, which may lie a few spaces after them and just before the note, or before a key change that the
// piece would then arch over.
std::vector<CurveSystemExtent> system_extents(std::span<const LayoutMeasure> measures,
                                              const scene::EngravingSceneBuilder& builder,
                                              std::span<const CurveBarline> barlines) {
    // Ordered by system number, which also gives the returned list its order.
    std::map<std::uint32_t, CurveSystemExtent> extents;
    std::map<std::uint32_t, double> first_column;
    for (const LayoutMeasure& m : measures) {
        // The first measure met sets the range and later ones widen it: x 10 with width 40, then x
        // 50 with width 30, give a range from 10 to 80. Measures come in score order, so the first
        // also supplies the system's first content column.
        auto [it, inserted] = extents.try_emplace(m.system, CurveSystemExtent{m.system, m.x, m.x + m.width});
        if (inserted) {
            first_column.emplace(m.system, m.content_x_start);
        } else {
            it->second.left = std::fmin(it->second.left, m.x);
            it->second.right = std::fmax(it->second.right, m.x + m.width);
        }
    }
    for (const scene::PlacedObject& o : builder.objects()) {
        // Parts stand in order down the system, and the staves of a part in order.
        if (o.object_class == collision::ObjectClass::Staff && extents.contains(o.owner.system)) {
            auto& top = extents[o.owner.system].top_staff;
            const std::pair staff{o.owner.lane, o.owner.staff};
            // Pairs compare by lane first, so staff 2 of lane 0 stands above staff 1 of lane 1.
            if (!top || staff < *top) {
                top = staff;
            }
        }
        const auto column = first_column.find(o.owner.system);
        // Systems without a measure are skipped here, which also keeps the lookup by index below
        // from creating an empty extent for them.
        if (column == first_column.end() || !is_opening_attribute(o)) {
            continue;
        }
        const shape::Bounds& box = o.shapes.shape.bounds();
        // An attribute that begins at or after the first content column is a later change, not
        // part of the opening. Written as a negation, the test also rejects a NaN edge.
        if (!(box.min_x < column->second) || !std::isfinite(box.max_x)) {
            continue;
        }
        auto& ends = extents[o.owner.system].opening_end;
        // Keeps the furthest right edge per staff: a clef ending at 14, a key at 19 and a time
        // signature at 23 leave 23, whatever order the objects come in.
        auto [it, inserted] = ends.try_emplace({o.owner.lane, o.owner.staff}, box.max_x);
        if (!inserted) {
            it->second = std::fmax(it->second, box.max_x);
        }
    }
    for (const auto& [system, column] : first_column) {
        extents[system].content_start = column;
    }
    for (const CurveBarline& b : barlines) {
        if (const auto it = extents.find(b.system); it != extents.end()) {
            it->second.barlines[b.lane].push_back({b.left, b.right});
        }
    }
    for (auto& [index, extent] : extents) {
        for (auto& [lane, inks] : extent.barlines) {
            // The solver depends on this order: it steps forward through the inks to push a start
            // to the right, and backward to pull an end to the left.
            std::ranges::stable_sort(inks, {}, &CurveBarlineInk::left);
        }
    }
    std::vector<CurveSystemExtent> out;
    out.reserve(extents.size());
    for (auto& [index, extent] : extents) {
        out.push_back(std::move(extent));
    }
    return out;
}

}  // namespace

std::vector<CurveBarline> curve_barlines(const scene::EngravingSceneBuilder& builder) {
    std::vector<CurveBarline> out;
    for (const scene::PlacedObject& o : builder.objects()) {
        const shape::Bounds& box = o.shapes.shape.bounds();
        // Boxes with an infinite or NaN horizontal edge are left out, as they could not be sorted
        // or compared as inks.
        if (o.object_class == collision::ObjectClass::Barline && std::isfinite(box.min_x) && std::isfinite(box.max_x)) {
            out.push_back({o.owner.system, o.owner.lane, box.min_x, box.max_x});
        }
    }
    return out;
}

void add_curve_scene(scene::EngravingSceneBuilder& builder, const CurveSceneInputs& inputs, CurveMemory* memory) {
    if (inputs.prepared.curve_plan.nodes.empty()) {
        return;
    }
    // Not const, because the solver adds each curve it inserts, so that later curves see it as an
    // obstacle.
    CurveSparseSceneIndex index = build_curve_sparse_scene_index(builder);
    const CurveTimeContext times = curve_time_context(inputs.measures);
    const CurveChordPositions chord_positions = build_curve_chord_positions(inputs.prepared, builder);
    CurveDirectionMemory own_directions;
    // Without a caller's memory the local one stands in. It is declared in this scope because
    // direction_index refers to what it returns until the walk is done.
    CurveDirectionMemory& directions = memory != nullptr ? memory->directions() : own_directions;
    const CurveDirectionIndex& direction_index = directions.index(inputs.prepared, builder, times);
    const CurveTieContexts tie_contexts = build_curve_tie_contexts(inputs.prepared, builder);
    const CurveNodeSources sources{.prepared = inputs.prepared,
                                   .measures = inputs.measures,
                                   .lanes = inputs.lanes,
                                   .staff_placements = inputs.staff_placements,
                                   .lyric_lanes = inputs.lyric_lanes,
                                   .times = times};
    std::vector<CurveSceneNode> nodes = build_curve_nodes(sources, builder, index);
    // Sides are matched to nodes by position, so they must be written back before the sort below.
    // Working them all out first means that no choice can see a side already set.
    std::vector<bool> sides;
    sides.reserve(nodes.size());
    for (const CurveSceneNode& node : nodes) {
        sides.push_back(default_tie_direction_sparse(node, tie_contexts, chord_positions));
    }
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        nodes[k].tie_above = sides[k];
    }
    // The walk, the pitch index and the slur pairing all take this as time order. Part and source
    // settle notes that sound together, and the stable sort keeps full ties in the order they were
    // built.
    std::ranges::stable_sort(nodes, [](const CurveSceneNode& a, const CurveSceneNode& b) {
        return std::tie(a.measure_index, a.onset, a.part_index, a.source) <
               std::tie(b.measure_index, b.onset, b.part_index, b.source);
    });

    const std::vector<CurveSystemExtent> systems = system_extents(inputs.measures, builder, inputs.barlines);
    // Starts empty on each call, so slurs meet only ties and slurs placed in this same run.
    SharedNoteCurves shared;
    CurveSolveEnvironment env{.builder = builder,
                              .direction_index = direction_index,
                              .excluded_direction_lines = inputs.prepared.spanning_word_lines,
                              .systems = systems,
                              .shared = shared,
                              .style = inputs.style,
                              .defaults = inputs.metrics.engraving_defaults(),
                              .obstacle_index = &index,
                              .memory = memory};
    CurveScenePass(std::move(nodes), env).walk();
}

}  // namespace stavel_layout::curves
