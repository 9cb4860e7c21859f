/*
 * Turns the accidentals of one chord into placed glyphs, working one staff at a time. Each input
 * with an accidental is first shaped at x 0 with its enclosures. For each staff the code then
 * measures how far each accidental must move left to clear the staff's ink and the accidentals it
 * overlaps in height, and splits them into groups that can be packed independently. A group is
 * packed once in source order, and the width of that packing bounds an exhaustive search when the
 * group is small enough. Offsets count leftwards as positive numbers throughout the packing and
 * become negative x values only at the end.
 */
#include "stavel/layout/chords/accidental_stacking.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>

#include "base/checked.h"
#include "base/invariant.h"
#include "base/stable_sort.h"

namespace stavel_layout::chords {

namespace {

// Absorbs rounding when heights, widths, offsets and columns are compared, so values that differ
// by less than this count as equal there.
constexpr double kTolerance = 1e-9;
// Indexed by `SymbolSize`: full, cue, grace-cue, large.
constexpr std::array<double, 4> kWrittenSizeScales{1.0, 0.75, 0.6, 1.2};
// How far right of its neighbour a probe starts, beyond the pair's joint width.
constexpr double kProbeMargin = 1.0;

constexpr auto kPolicy = shape::DisplacementQueryPolicy::WithApproximationError;

shape::EngravingShape placed(const PreparedGlyph& glyph, double scale, Point origin, std::string_view rule) {
    auto shape = prepare::placed_glyph_shape(glyph, scale, origin);
    base::invariant(shape.has_value(), rule);
    return *shape;
}

/// An accidental at its default place, right against x 0, before any offset.
struct PendingAccidental {
    PreparedGlyph glyph;
    std::optional<PlacedGlyph> left_enclosure;
    std::optional<PlacedGlyph> right_enclosure;
    SourceId source;
    // The union of the glyph and its enclosures. Packing measures this shape alone, so an
    // accidental and its enclosures move as one block.
    shape::EngravingShape shape;
    double scale = 1.0;
    double y = 0.0;
    stavel_model::notation::Accidental value = stavel_model::notation::Accidental::Natural;
    std::uint8_t staff = 0;

    [[nodiscard]] double min_x() const { return shape.bounds().min_x; }
    [[nodiscard]] double max_x() const { return shape.bounds().max_x; }
};

double accidental_scale(const SimultaneousNoteInput& input) {
    const auto& presentation = input.accidental->presentation;
    // A size written on the accidental itself wins over the size of its note. The lookup below
    // uses `at`, so a size beyond the four entries throws instead of reading past the table.
    if (presentation && presentation->size) {
        return kWrittenSizeScales.at(static_cast<std::size_t>(*presentation->size));
    }
    return glyph_scale(input.note.kind, input.note.size);
}

PendingAccidental prepare_accidental(const SimultaneousNoteInput& input, double enclosure_clearance) {
    const PreparedAccidental& accidental = *input.accidental;
    const double s = accidental_scale(input);
    // Position 8 gives y 0, and each step down adds half a unit: position 4 gives 2.0 and position
    // 0 gives 4.0.
    const double y = (8.0 - input.staff_position) * 0.5;
    const auto glyph_shape = placed(accidental.glyph, s, {0.0, y}, "prepared accidental");
    std::vector<shape::EngravingShape> parts{glyph_shape};
    PendingAccidental pending{accidental.glyph, std::nullopt, std::nullopt, input.source, glyph_shape, s, y,
                              accidental.value, input.staff};
    if (accidental.left_enclosure) {
        const auto& enclosure = *accidental.left_enclosure;
        // Solves for the origin that puts the enclosure's right edge one clearance left of the
        // glyph. With a glyph edge at -1.0, a scaled enclosure edge of 0.4 and a clearance of 0.2,
        // x is -1.6, so the enclosure ends at -1.2.
        const double x = glyph_shape.bounds().min_x - s * enclosure.metrics.bounds().max_x - enclosure_clearance;
        parts.push_back(placed(enclosure, s, {x, y}, "prepared accidental container"));
        pending.left_enclosure = PlacedGlyph{enclosure, {x, y}};
    }
    if (accidental.right_enclosure) {
        const auto& enclosure = *accidental.right_enclosure;
        // The mirror case: the enclosure's scaled left edge lands one clearance right of the
        // glyph's right edge.
        const double x = enclosure_clearance + (glyph_shape.bounds().max_x - s * enclosure.metrics.bounds().min_x);
        parts.push_back(placed(enclosure, s, {x, y}, "prepared accidental container"));
        pending.right_enclosure = PlacedGlyph{enclosure, {x, y}};
    }
    auto united = shape::EngravingShape::union_of(parts);
    base::invariant(united.has_value(), "accidental container union");
    pending.shape = *united;
    return pending;
}

struct Obstacle {
    shape::EngravingShape shape;
    double clearance = 0.0;
};

// An empty result means the query gave no displacement. The callers read it differently: an
// obstacle is then ignored, while `separation` falls back to a value too small to decide a
// placement.
std::optional<double> leftward_displacement(const shape::EngravingShape& moving, const shape::EngravingShape& fixed,
                                            double clearance, shape::DisplacementMemory* memory) {
    const auto displacement =
        shape::remembered_displacement({moving, fixed, shape::MoveDirection::Left, kPolicy, clearance}, memory);
    return displacement ? std::optional(displacement->distance) : std::nullopt;
}

bool heights_overlap(const shape::IntervalList& a, const shape::IntervalList& b) {
    for (const auto& [a_low, a_high] : a) {
        for (const auto& [b_low, b_high] : b) {
            // Intervals that merely meet do not overlap: for 0 to 1 and 1 to 2 the second test
            // fails. Such a pair gets no conflict and may share a column.
            if (a_low < b_high - kTolerance && b_low + kTolerance < a_high) {
                return true;
            }
        }
    }
    return false;
}

/// What the packings of one staff know about its accidentals, indexed by their place in the staff's list.
class StaffPacking {
  public:
    StaffPacking(std::vector<const PendingAccidental*> accidentals, std::span<const Obstacle> obstacles,
                 double accidental_clearance, shape::DisplacementMemory* memory)
        : accidentals_(std::move(accidentals)),
          memory_(memory),
          n_(accidentals_.size()),
          obstacle_offsets_(n_, 0.0),
          conflicts_(n_ * n_, false),
          separations_(n_ * n_, 0.0) {
        // Each obstacle is measured from the accidental's default place, and the largest demand
        // wins: 0.3 for a notehead and 0.5 for a ledger line give 0.5. Without obstacles the
        // offset stays 0.
        for (std::size_t i = 0; i < n_; ++i) {
            for (const Obstacle& obstacle : obstacles) {
                if (const auto d =
                        leftward_displacement(accidentals_[i]->shape, obstacle.shape, obstacle.clearance, memory_)) {
                    obstacle_offsets_[i] = std::max(obstacle_offsets_[i], *d);
                }
            }
        }
        if (n_ < 2) {
            // A lone accidental conflicts with none, so its heights are never read.
            return;
        }
        std::vector<shape::IntervalList> heights;
        heights.reserve(n_);
        for (const PendingAccidental* accidental : accidentals_) {
            heights.push_back(accidental->shape.filled_y_projection_intervals());
        }
        for (std::size_t i = 0; i < n_; ++i) {
            for (std::size_t j = i + 1; j < n_; ++j) {
                if (heights_overlap(heights[i], heights[j])) {
                    // The conflict is mutual but the distance is not: i passing to the left of j
                    // can need a different offset than j passing to the left of i, so both
                    // directions are measured.
                    conflicts_[i * n_ + j] = conflicts_[j * n_ + i] = true;
                    separations_[i * n_ + j] = separation(i, j, accidental_clearance);
                    separations_[j * n_ + i] = separation(j, i, accidental_clearance);
                }
            }
        }
    }

    [[nodiscard]] std::size_t size() const { return n_; }
    [[nodiscard]] bool conflict(std::size_t i, std::size_t j) const { return conflicts_[i * n_ + j]; }
    [[nodiscard]] const PendingAccidental& accidental(std::size_t i) const { return *accidentals_[i]; }

    /// The accidentals that touch one another, each group ascending, groups by their smallest member.
    [[nodiscard]] std::vector<std::vector<std::size_t>> groups() const {
        std::vector<std::vector<std::size_t>> groups;
        std::vector<bool> grouped(n_, false);
        for (std::size_t start = 0; start < n_; ++start) {
            if (grouped[start]) {
                continue;
            }
            std::vector<std::size_t> group{start};
            // Walks the conflicts from `start`, so members may be linked through others. With
            // conflicts 0-2 and 2-3 the groups are {0, 2, 3} and {1}, even though 0 and 3 do not
            // overlap. Marking a partner when it is pushed keeps it from being pushed twice.
            std::vector<std::size_t> stack{start};
            grouped[start] = true;
            while (!stack.empty()) {
                const std::size_t at = stack.back();
                stack.pop_back();
                for (std::size_t partner = 0; partner < n_; ++partner) {
                    if (!grouped[partner] && conflict(at, partner)) {
                        grouped[partner] = true;
                        group.push_back(partner);
                        stack.push_back(partner);
                    }
                }
            }
            // The walk finds members in an order set by the conflicts: 0-3 and 3-1 yield 0, 3, 1.
            // Sorting gives each member a fixed slot, which the exact search uses as its bit
            // number and in breaking ties.
            std::ranges::sort(group);
            groups.push_back(std::move(group));
        }
        return groups;
    }

    /// The leftward offset of `u` placed after the accidentals of `placed`: clear of the staff's ink, clear of
    /// every touching accidental already placed, and never with its left edge inside one of them.
    [[nodiscard]] double placement(std::size_t u, std::span<const std::size_t> placed,
                                   std::span<const double> offsets) const {
        // The result is a maximum over the placed accidentals, so the order in which they are
        // listed does not matter, and larger offsets among them can never make it smaller. The
        // exact search relies on both properties.
        double offset = obstacle_offsets_[u];
        for (const std::size_t w : placed) {
            if (!conflict(u, w)) {
                continue;
            }
            const double apart = offsets[w] + separations_[u * n_ + w];
            // Keeps u's left edge at or left of w's. If w has left edge 0 and offset 1.0, and u
            // has left edge 0.5, u needs at least 1.5, which puts both edges at -1.0. This decides
            // when the outlines interlock so well that `apart` alone would let u sit within w.
            const double not_inside = offsets[w] + (accidentals_[u]->min_x() - accidentals_[w]->min_x());
            offset = std::max(offset, std::max(apart, not_inside));
        }
        return offset;
    }

    // The distance from x 0 to the left edge after the move: an offset of 1.5 with a left edge at
    // -0.3 reaches 1.8.
    [[nodiscard]] double reach(std::size_t u, double offset) const { return offset - accidentals_[u]->min_x(); }

  private:
    // How much further left than j accidental i must lie to clear it on its left.
    double separation(std::size_t i, std::size_t j, double clearance) const {
        const PendingAccidental& a = *accidentals_[i];
        const PendingAccidental& b = *accidentals_[j];
        // Starts the probe well to the right of b, so one query measures the whole way past it.
        // For a from -1.0 to 0, b from -1.2 to 0 and a clearance of 0.2, the shift is 0.2 + 2.4 +
        // 1.0 = 3.6. A query result of 5.0 then means a separation of 1.4. The difference may be
        // negative when the outlines interlock.
        const double shift =
            clearance + 2.0 * (std::max(a.max_x(), b.max_x()) - std::min(a.min_x(), b.min_x())) + kProbeMargin;
        const auto probe = a.shape.translated(shift, 0.0);
        base::invariant(probe.has_value(), "finite exact packing probe");
        const auto d = leftward_displacement(*probe, b.shape, clearance, memory_);
        // Without a displacement the result is so low that, for a clearance of 0 or more, the left
        // edge rule in `placement` outweighs it.
        return d ? *d - shift : -shift;
    }

    // The declaration order matters: `n_` is read from the list after it has been moved in here,
    // and the tables below are sized with `n_`.
    std::vector<const PendingAccidental*> accidentals_;
    shape::DisplacementMemory* memory_;
    std::size_t n_;
    std::vector<double> obstacle_offsets_;
    // An `n_` by `n_` table stored row by row, symmetric, with a false diagonal.
    std::vector<bool> conflicts_;
    // The row is the accidental being placed and the column the one it must clear. Entries stay 0
    // where there is no conflict, and `placement` skips those.
    std::vector<double> separations_;
};

struct GroupPacking {
    std::vector<double> offsets;  ///< per accidental of the staff; zero outside the group
    // The furthest reach left of x 0 among the members, never below 0.
    double extent = 0.0;
};

// Places the group's members in source order.
GroupPacking conservative_component_pack(const StaffPacking& staff, const std::vector<std::size_t>& group) {
    // Works on a copy because the group is ordered by staff index, while this packing needs source
    // order; equal sources keep their index order. For a small group this is one of the orders the
    // exact search also tries, which makes the resulting extent a fair upper bound for it.
    std::vector<std::size_t> order = group;
    base::stable_sort(
        order, [&](std::size_t a, std::size_t b) { return staff.accidental(a).source < staff.accidental(b).source; });
    GroupPacking packing{std::vector<double>(staff.size(), 0.0), 0.0};
    std::vector<std::size_t> placed;
    for (const std::size_t u : order) {
        packing.offsets[u] = staff.placement(u, placed, packing.offsets);
        packing.extent = std::max(packing.extent, staff.reach(u, packing.offsets[u]));
        placed.push_back(u);
    }
    return packing;
}

using GroupOffsets = std::array<double, kLargestExactAccidentalGroup>;

/// A node of the exact search: the offsets of the members placed so far, by their place in the group (the others
/// stay 0), and how far they reach left of x 0.
struct ExactPackingState {
    GroupOffsets offsets{};
    double extent = 0.0;
};

/// The facts of one group that the exact search asks again and again, by member.
class GroupView {
  public:
    GroupView(const StaffPacking& staff, const std::vector<std::size_t>& group) : staff_(staff), group_(group) {}

    [[nodiscard]] std::size_t size() const { return group_.size(); }

    /// The placement rule for member `b` after the members of `mask`.
    [[nodiscard]] double placement(std::size_t b, std::size_t mask, const GroupOffsets& offsets) const {
        // Translates group slots into staff indices. For the group {1, 4, 6} and mask 0b101,
        // accidentals 1 and 6 count as placed, with the offsets from slots 0 and 2.
        placed_.clear();
        placed_offsets_.assign(staff_.size(), 0.0);
        for (std::size_t c = 0; c < group_.size(); ++c) {
            if (mask & (std::size_t{1} << c)) {
                placed_.push_back(group_[c]);
                placed_offsets_[group_[c]] = offsets[c];
            }
        }
        return staff_.placement(group_[b], placed_, placed_offsets_);
    }
    [[nodiscard]] double reach(std::size_t b, double offset) const { return staff_.reach(group_[b], offset); }

  private:
    // The view keeps references, so the staff packing and the group must outlive it.
    const StaffPacking& staff_;
    const std::vector<std::size_t>& group_;
    // Scratch space reused between calls to spare allocations in the innermost loop of the search.
    // Because `placement` overwrites it despite being const, one view must not be used from two
    // threads at once.
    mutable std::vector<std::size_t> placed_;
    mutable std::vector<double> placed_offsets_;
};

// Members outside the placed set hold 0 in both states, so comparing every slot compares the placed members.
// Every comparison is made and combined without branching: fronts grow to thousands of states, and this test is
// the whole cost of the search.
bool dominates(const ExactPackingState& a, const ExactPackingState& b) {
    // Dropping the dominated state is sound because later placements never shrink when earlier
    // offsets grow, so `b` cannot finish ahead of `a` by more than rounding. With equal extents,
    // offsets {0, 1.2} dominate {0.3, 1.2}, while {0.5, 0} and {0, 0.5} do not dominate each
    // other, and both stay.
    bool all = a.extent <= b.extent + kTolerance;
    for (std::size_t m = 0; m < kLargestExactAccidentalGroup; ++m) {
        all &= a.offsets[m] <= b.offsets[m] + kTolerance;
    }
    return all;
}

// Keeps the front free of dominated states: a new state enters unless one already there dominates it, and pushes
// out those it dominates; the others keep their order.
void insert_pareto_state(std::vector<ExactPackingState>& front, const ExactPackingState& state) {
    for (const ExactPackingState& old : front) {
        // Equal states dominate each other, so this test has to come before the erase: the first
        // to arrive stays and duplicates are dropped.
        if (dominates(old, state)) {
            return;
        }
    }
    std::erase_if(front, [&](const ExactPackingState& old) { return dominates(state, old); });
    front.push_back(state);
}

// Whether `a` is a better final packing than `b`: narrower, then smaller offsets member by member.
bool better_packing(const ExactPackingState& a, const ExactPackingState& b, std::size_t members) {
    // No tolerance is applied here, so even tiny differences decide. At equal extent the lowest
    // slot counts first: {0, 1.2} beats {0.8, 0}.
    if (const auto order = base::total_order(a.extent, b.extent); order != 0) {
        return order < 0;
    }
    for (std::size_t m = 0; m < members; ++m) {
        if (const auto order = base::total_order(a.offsets[m], b.offsets[m]); order != 0) {
            return order < 0;
        }
    }
    return false;
}

// The narrowest packing over every placement order, pruned by the conservative packing's width; none when every
// order comes out wider. Sets of placed members are visited in ascending order, each keeping only the states no
// other state of the same set beats in width and in every offset.
std::optional<std::vector<double>> pack_exact_accidentals(const StaffPacking& staff,
                                                          const std::vector<std::size_t>& group, double bound) {
    const GroupView view(staff, group);
    const std::size_t k = view.size();
    // The offset arrays have exactly this many slots, so a larger group would write past them. The
    // limit also caps the table of fronts at 256 entries.
    base::invariant(k <= kLargestExactAccidentalGroup, "an exactly packed group has at most eight accidentals");
    const std::size_t full = (std::size_t{1} << k) - 1;
    // One front per set of placed members, indexed by bit mask; three members give masks 0 to 7.
    // Different orders that place the same set meet in one front, since what follows depends on
    // the offsets and not on the order that led to them.
    std::vector<std::vector<ExactPackingState>> fronts(full + 1);
    fronts[0].push_back({});
    // Adding a member always gives a larger mask, such as 0b011 to 0b111. Each front is therefore
    // complete before it is read, and insertions never touch the vector being iterated. The full
    // mask is left out because it has nobody left to place.
    for (std::size_t mask = 0; mask < full; ++mask) {
        for (const ExactPackingState& state : fronts[mask]) {
            for (std::size_t b = 0; b < k; ++b) {
                const std::size_t bit = std::size_t{1} << b;
                if (mask & bit) {
                    continue;
                }
                const double offset = view.placement(b, mask, state.offsets);
                const double extent = std::max(state.extent, view.reach(b, offset));
                // The extent never shrinks as members are added, so a partial packing already
                // wider than the bound cannot recover. The tolerance keeps those that merely equal
                // it: with a bound of 3.0, 3.2 is dropped and 3.0 stays.
                if (extent > bound + kTolerance) {
                    continue;
                }
                ExactPackingState next = state;
                next.offsets[b] = offset;
                next.extent = extent;
                insert_pareto_state(fronts[mask | bit], next);
            }
        }
    }
    const auto& finished = fronts[full];
    if (finished.empty()) {
        return std::nullopt;
    }
    const ExactPackingState* best = &finished.front();
    for (const ExactPackingState& state : finished) {
        // A complete tie keeps the earlier state of the front.
        if (better_packing(state, *best, k)) {
            best = &state;
        }
    }
    std::vector<double> offsets(staff.size(), 0.0);
    for (std::size_t b = 0; b < k; ++b) {
        // Goes back from group slots to staff indices; accidentals outside the group keep 0.
        offsets[group[b]] = best->offsets[b];
    }
    return offsets;
}

// Per staff, ranks of distinct x from the rightmost: the column of each accidental.
std::vector<std::size_t> columns_of(std::span<const double> xs) {
    std::vector<double> sorted(xs.begin(), xs.end());
    std::ranges::sort(sorted, [](double a, double b) { return base::total_order(a, b) > 0; });
    std::vector<double> kept;
    for (const double x : sorted) {
        // Compares with the last value kept, not with the previous x, so a run of tiny steps
        // cannot merge into one wide column. For -1.2, 0, -1.2 and -2.5 the kept values are 0,
        // -1.2 and -2.5, and the columns come out as 1, 0, 1 and 2.
        if (kept.empty() || std::abs(x - kept.back()) > kTolerance) {
            kept.push_back(x);
        }
    }
    std::vector<std::size_t> columns;
    columns.reserve(xs.size());
    for (const double x : xs) {
        const auto rank = std::ranges::find_if(kept, [&](double value) { return std::abs(value - x) <= kTolerance; });
        // Holds because each x was either kept itself or skipped for lying within the tolerance of
        // a kept value.
        base::invariant(rank != kept.end(), "every offset has a deterministic rank");
        columns.push_back(static_cast<std::size_t>(rank - kept.begin()));
    }
    return columns;
}

}  // namespace

AccidentalStack solve_accidentals(std::span<const SimultaneousNoteInput> inputs,
                                  std::span<const ResolvedNotehead> heads, std::span<const ResolvedStem> stems,
                                  std::span<const ResolvedLedgerSegment> ledger_segments,
                                  const style::LayoutStyle& style, shape::DisplacementMemory* memory) {
    // Must be filled before the staff loop starts: that loop takes pointers into this vector, and
    // growing it later would leave them dangling.
    std::vector<PendingAccidental> pending;
    for (const SimultaneousNoteInput& input : inputs) {
        if (input.accidental) {
            // The clearance between two accidentals also separates an accidental from its own
            // enclosures.
            pending.push_back(prepare_accidental(input, style.accidental_accidental));
        }
    }
    // The set yields each staff once in ascending order, which also fixes the order of the
    // reported fallbacks.
    std::set<std::uint8_t> staves;
    for (const PendingAccidental& accidental : pending) {
        staves.insert(accidental.staff);
    }

    AccidentalStack stack;
    std::vector<double> final_x(pending.size(), 0.0);
    std::vector<std::size_t> columns(pending.size(), 0);
    for (const std::uint8_t staff : staves) {
        std::vector<Obstacle> obstacles;
        for (const ResolvedNotehead& head : heads) {
            if (head.staff == staff) {
                obstacles.push_back({head.shape(), style.accidental_notehead});
            }
        }
        for (const ResolvedStem& stem : stems) {
            if (stem.staff == staff) {
                // A stem that yields no line shape adds no obstacle. Stems use the notehead
                // clearance, while ledger lines below have their own.
                if (auto line = line_engraving_shape(stem.start, stem.end, stem.thickness)) {
                    obstacles.push_back({std::move(*line), style.accidental_notehead});
                }
            }
        }
        for (const ResolvedLedgerSegment& ledger : ledger_segments) {
            if (ledger.staff == staff) {
                if (auto line = line_engraving_shape(ledger.start, ledger.end, ledger.thickness)) {
                    obstacles.push_back({std::move(*line), style.accidental_ledger});
                }
            }
        }
        // Maps an accidental's index within the staff to its index in `pending`. It is filled in
        // step with `accidentals`, and the results are written back through it.
        std::vector<std::size_t> members;
        std::vector<const PendingAccidental*> accidentals;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            if (pending[i].staff == staff) {
                members.push_back(i);
                accidentals.push_back(&pending[i]);
            }
        }
        const StaffPacking packing(std::move(accidentals), obstacles, style.accidental_accidental, memory);
        std::vector<double> xs(members.size(), 0.0);
        for (const std::vector<std::size_t>& group : packing.groups()) {
            const GroupPacking conservative = conservative_component_pack(packing, group);
            std::vector<double> offsets = conservative.offsets;
            // A group this large keeps its source order packing, and its sources are reported,
            // sorted because the group itself is ordered by staff index.
            if (group.size() > kLargestExactAccidentalGroup) {
                std::vector<SourceId> sources;
                sources.reserve(group.size());
                for (const std::size_t m : group) {
                    sources.push_back(packing.accidental(m).source);
                }
                std::ranges::sort(sources);
                stack.fallbacks.push_back({shape::share(std::move(sources)), group.size()});
            } else if (auto exact = pack_exact_accidentals(packing, group, conservative.extent)) {
                // When the search finds nothing within the bound, the source order offsets stay in
                // use.
                offsets = std::move(*exact);
            }
            for (const std::size_t m : group) {
                // An offset of 1.4 to the left becomes x -1.4. Groups share no members and
                // together cover the staff, so each x is set once.
                xs[m] = -offsets[m];
            }
        }
        // Ranked over the whole staff after its groups are placed, so accidentals of different
        // groups at the same x share a column number.
        const std::vector<std::size_t> staff_columns = columns_of(xs);
        for (std::size_t m = 0; m < members.size(); ++m) {
            final_x[members[m]] = xs[m];
            columns[members[m]] = staff_columns[m];
        }
    }

    stack.accidentals.reserve(pending.size());
    for (std::size_t i = 0; i < pending.size(); ++i) {
        PendingAccidental& accidental = pending[i];
        const double x = final_x[i];
        const auto moved = [x](std::optional<PlacedGlyph> enclosure) {
            if (enclosure) {
                // The enclosure was placed relative to an accidental at x 0, so adding the final x
                // keeps its spacing: -1.6 with x -1.4 becomes -3.0. The lambda works on a copy,
                // and y needs no change.
                enclosure->origin.x += x;
            }
            return enclosure;
        };
        stack.accidentals.push_back(ResolvedAccidental{
            accidental.glyph, moved(accidental.left_enclosure), moved(accidental.right_enclosure), accidental.source, x,
            accidental.y, accidental.scale, columns[i], accidental.value, accidental.staff});
    }
    // Comes last because `final_x` and `columns` follow the order of `pending`; sorting earlier
    // would pair them with the wrong accidentals.
    base::stable_sort(stack.accidentals, {}, &ResolvedAccidental::source);
    return stack;
}

shape::EngravingShape accidental_composite_shape(const ResolvedAccidental& accidental) {
    std::vector<shape::EngravingShape> parts{
        placed(accidental.glyph, accidental.scale, {accidental.x, accidental.y}, "resolved accidental")};
    for (const auto& enclosure : {accidental.left_enclosure, accidental.right_enclosure}) {
        if (enclosure) {
            // The enclosure's origin already includes the accidental's x, so it is used as it
            // stands, but its scale is the accidental's. The dot placement uses this composite as
            // an obstacle, so dots clear the enclosures too.
            parts.push_back(
                placed(enclosure->glyph, accidental.scale, enclosure->origin, "resolved accidental container"));
        }
    }
    auto united = shape::EngravingShape::union_of(parts);
    base::invariant(united.has_value(), "resolved accidental composite");
    return *united;
}

}  // namespace stavel_layout::chords
