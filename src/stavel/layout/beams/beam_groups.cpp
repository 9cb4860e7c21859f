/*
 * Gathers beamed notes into groups, solves a plane for each group, and lets one-note hook groups
 * take over the plane of a nearby phrase. The solver works in two passes per key, so that a hook
 * can also follow a phrase that comes after it, and hands each outcome to a callback. The prepass
 * drives that solver over all keys of the prepared music, and its callback adds each drawn beam to
 * the obstacles that later groups must avoid. Units, each one part in one measure, whose boxes the
 * optional memory still holds skip the solving and have those boxes inserted in their place.
 */
#include "stavel/layout/beams/beam_groups.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "base/invariant.h"
#include "stavel/layout/beams/beam_polygons.h"
#include "stavel/layout/beams/beam_prepass_memory.h"
#include "stavel/layout/prepare/stroke_shape.h"

namespace stavel_layout::beams {

namespace {

using stavel_model::notation::BeamFan;

// Reads resolved connections the way `primary_pair` reads written marks: the first level-1 item
// decides, and an entry without one separates groups.
std::optional<PrimaryPair> primary_pair_of(const BeamSceneEntry& entry) {
    if (!entry.connections) {
        return std::nullopt;
    }
    const auto found = std::ranges::find(*entry.connections, std::uint8_t{1}, &BeamConnection::number);
    if (found == entry.connections->end()) {
        return std::nullopt;
    }
    return PrimaryPair{found->mark, found->repeater};
}

// The switch names each failure without a default, so a compiler can warn about a new enumerator;
// the last return covers values outside the enumeration.
scene::BeamPlaneRefusal refusal_of(BeamPlaneLockFailure failure) {
    switch (failure) {
        case BeamPlaneLockFailure::NotFinite:
            return scene::BeamPlaneRefusal::InheritedPlaneNotFinite;
        case BeamPlaneLockFailure::MinimumStemLength:
            return scene::BeamPlaneRefusal::InheritedPlaneTooShortForStems;
        case BeamPlaneLockFailure::ObstacleClearance:
            return scene::BeamPlaneRefusal::InheritedPlaneHitsObstacle;
    }
    return scene::BeamPlaneRefusal::InheritedPlaneNotFinite;
}

// Falls back to the group's first entry when no source matches, so `group` must not be empty.
const BeamSceneEntry& entry_of_beam(std::span<const BeamSceneEntry> group, const ResolvedBeam& beam) {
    const auto found = std::ranges::find(group, beam.source, &BeamSceneEntry::source);
    return found == group.end() ? group.front() : *found;
}

}  // namespace

// Equal onsets are ordered by source, which makes the grouping independent of the order in which
// entries arrive.
void sort_beam_entries(std::vector<BeamSceneEntry>& entries) {
    std::ranges::stable_sort(entries, [](const BeamSceneEntry& a, const BeamSceneEntry& b) {
        return std::tie(a.onset, a.source) < std::tie(b.onset, b.source);
    });
}

// Entries must already be in time order, since a group is a run of neighbours. The entries are
// copied into the groups, so the result does not depend on the input span.
std::vector<std::vector<BeamSceneEntry>> explicit_beam_groups(std::span<const BeamSceneEntry> entries) {
    std::vector<std::optional<PrimaryPair>> pairs;
    pairs.reserve(entries.size());
    for (const BeamSceneEntry& entry : entries) {
        pairs.push_back(primary_pair_of(entry));
    }
    std::vector<std::vector<BeamSceneEntry>> groups;
    for (const auto& positions : explicit_beam_group_indices(pairs)) {
        std::vector<BeamSceneEntry> group;
        group.reserve(positions.size());
        for (const std::size_t position : positions) {
            group.push_back(entries[position]);
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

BeamContextDescriptor beam_scene_context_descriptor(std::span<const BeamSceneEntry> group) {
    base::invariant(!group.empty(), "nonempty beam group");
    const BeamSceneEntry& first = group.front();
    BeamContextDescriptor descriptor;
    descriptor.start = first.onset;
    descriptor.end = group.back().onset;
    descriptor.kind = context_kind(group.size(), primary_pair_of(first));
    // Every stem is compared with the first; one that differs makes the group `Mixed`, while a
    // one-note group always has a definite direction.
    const bool one_way =
        std::ranges::all_of(group, [&](const auto& entry) { return entry.stem_down == first.stem_down; });
    descriptor.stem_direction = !one_way          ? GroupStemDirection::Mixed
                                : first.stem_down ? GroupStemDirection::Down
                                                  : GroupStemDirection::Up;
    descriptor.staff = first.staff;
    for (const BeamSceneEntry& entry : group) {
        // `single_staff` and `unfanned` start out true and can only turn false, so one entry on
        // another staff or one feathered connection settles the flag for the group.
        descriptor.single_staff = descriptor.single_staff && entry.staff == first.staff;
        if (entry.connections) {
            for (const BeamConnection& connection : *entry.connections) {
                descriptor.levels.insert(connection.number);
                descriptor.unfanned = descriptor.unfanned && connection.fan == BeamFan::None;
            }
        }
    }
    return descriptor;
}

BeamStroke beam_stroke(const metrics::EngravingMetrics& metrics) {
    const auto& defaults = metrics.engraving_defaults();
    return {defaults.beam_thickness, defaults.beam_spacing};
}

// Entries are sorted before grouping, and `descriptors`, `planes` and `groups` share one index
// throughout. `settle` is called once for every group, in order, even when no solution was found.
// It may change what `obstacles` returns, which is why the second pass asks for the obstacles
// again.
void solve_key_beam_groups(std::vector<BeamSceneEntry> entries, const stavel_model::music::TimeSignature& time,
                           const style::LayoutStyle& style, BeamStroke stroke, const BeamGroupObstacles& obstacles,
                           const SettleBeamGroup& settle) {
    sort_beam_entries(entries);
    const auto groups = explicit_beam_groups(entries);
    std::vector<BeamContextDescriptor> descriptors;
    descriptors.reserve(groups.size());
    for (const auto& group : groups) {
        descriptors.push_back(beam_scene_context_descriptor(group));
    }
    // First pass: the planes the phrases take on their own, where they keep every constraint. Nothing is settled
    // before the first group is solved again, so a first group that is a phrase keeps its whole solution: its
    // members, obstacles and (absent) hint are the same the second time.
    std::vector<std::optional<BeamPlane>> planes(groups.size());
    std::optional<BeamGroupOutcome> first_outcome;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // Hooks wait for the second pass because they may need a phrase's plane, and phrases with
        // mixed stems offer no plane in advance.
        if (descriptors[g].kind != BeamContextKind::Phrase ||
            descriptors[g].stem_direction == GroupStemDirection::Mixed) {
            continue;
        }
        const auto members = beam_members(groups[g]);
        // Group 0 gets the full solution now, so that it need not be solved twice; for later
        // phrases the plane alone is enough here.
        if (g == 0) {
            first_outcome.emplace();
            first_outcome->solution =
                solve_beam_group_with_hint(members, obstacles(groups[g]), style, std::nullopt, stroke);
            // A constrained plane is not offered yet; it is recorded only when the group is
            // settled in the second pass.
            if (first_outcome->solution && !first_outcome->solution->constrained) {
                planes[g] = first_outcome->solution->plane;
            }
            continue;
        }
        const auto solved = solve_beam_plane(members, obstacles(groups[g]), style, stroke);
        if (solved && !solved->constrained) {
            planes[g] = solved->plane;
        }
    }
    // Second pass: every group, a hook group with its phrase's plane when that plane suits it.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const BeamContextDescriptor& descriptor = descriptors[g];
        // `first_outcome` is set only when group 0 is a phrase with one stem direction. Otherwise
        // group 0 goes through the general path below.
        if (g == 0 && first_outcome) {
            if (first_outcome->solution) {
                planes[g] = first_outcome->solution->plane;
            }
            settle(groups[g], *first_outcome);
            continue;
        }
        // Yields nothing for phrases and feathered hooks, so phrases are solved without a hint.
        const auto context = nearest_compatible_beam_context(descriptors, g, time, descriptor.stem_direction);
        std::optional<BeamPlane> candidate;
        if (context) {
            base::invariant(*context < planes.size(), "a beam context lies in its key's plane list");
            // A phrase before the hook has already been settled, so this is its final plane if it
            // was solved. A phrase after the hook still has its first-pass plane, or none if that
            // attempt failed or was constrained.
            candidate = planes[*context];
        }
        const auto members = beam_members(groups[g]);
        const auto group_obstacles = obstacles(groups[g]);
        BeamGroupOutcome outcome;
        std::optional<BeamPlane> hint;
        if (descriptor.kind == BeamContextKind::SingleHook) {
            if (candidate) {
                // The plane is tested against this hook's own stems and obstacles before it
                // becomes a hint. If it fails, the reason is recorded and the hook is solved on
                // its own.
                if (const auto failure = beam_plane_lock_failure(members, group_obstacles, style, *candidate, stroke)) {
                    outcome.refusal = refusal_of(*failure);
                } else {
                    hint = candidate;
                }
            } else if (!descriptor.unfanned) {
                // Tested before the missing context, because a feathered hook never gets a context
                // and would otherwise be reported as having no phrase nearby.
                outcome.refusal = scene::BeamPlaneRefusal::FanPreventsInheritance;
            } else if (!context) {
                outcome.refusal = scene::BeamPlaneRefusal::NoPhraseWithinContextualBeat;
            } else {
                // A suitable phrase was found, but it has no plane on record.
                outcome.refusal = scene::BeamPlaneRefusal::PhraseHadNoPlane;
            }
        }
        outcome.solution = solve_beam_group_with_hint(members, group_obstacles, style, hint, stroke);
        // A later hook group inherits the plane this phrase was actually drawn with.
        if (descriptor.kind == BeamContextKind::Phrase && outcome.solution) {
            // Replaces the first-pass plane, which may differ now that earlier groups have been
            // settled, and fills in one for phrases the first pass left out.
            planes[g] = outcome.solution->plane;
        }
        settle(groups[g], outcome);
    }
}

// Solves one group against the obstacles of a built scene. The hint goes to the solver as given:
// choosing it and checking that it suits the group are left to the caller.
std::optional<BeamGroupSolution> solve_beam_scene_group(
    const scene::EngravingSceneBuilder& scene, BeamSceneObstacleIndex& index, std::span<const BeamSceneEntry> group,
    const style::LayoutStyle& style, const metrics::EngravingMetrics& metrics, const std::optional<BeamPlane>& hint) {
    const auto members = beam_members(group);
    const auto obstacles = index.obstacles(scene, group);
    return solve_beam_group_with_hint(members, obstacles, style, hint, beam_stroke(metrics));
}

std::vector<BeamObstacleBox> beam_obstacle_boxes(const BeamPrepassInput& input) {
    const auto& onsets = input.prepared.onsets;
    BeamEntryLists lists = prepass_beam_entries(onsets, input.measures, input.lanes);
    std::vector<BeamObstacleBox> boxes;
    // Without beamed entries the function returns before the memory is opened for this pass.
    if (lists.empty()) {
        return boxes;
    }
    if (input.memory != nullptr) {
        input.memory->open_pass(input.prepared, input.style, input.metrics);
    }
    // Indexes the symbols by part and measure, so each unit's reading can list its own. The
    // pointers and the spans made from them stay valid because neither container changes after
    // this loop.
    std::map<BeamPrepassUnit, std::vector<const BaseSymbolObstacle*>> symbols;
    for (const BaseSymbolObstacle& symbol : input.base_symbols) {
        symbols[{symbol.key.part, symbol.key.measure}].push_back(&symbol);
    }
    // Bundles the measure, lane and symbols of a unit. `take` and `keep` are both given this same
    // reading, so boxes are stored under the inputs they will later be asked for with.
    const auto reading_of = [&](BeamPrepassUnit unit) {
        const auto found = symbols.find(unit);
        return BeamPrepassReading{
            input.measures[unit.measure], input.lanes[unit.part],
            found == symbols.end() ? std::span<const BaseSymbolObstacle* const>() : std::span(found->second)};
    };
    // The boxes each unit takes from the pass before; the ink of only the staves that a beamed group of the other
    // units stands on is gathered.
    std::map<BeamPrepassUnit, const std::vector<BeamObstacleBox>*> taken;
    std::set<ObstacleKey> beamed;
    std::optional<BeamPrepassUnit> asked;
    bool unit_taken = false;
    for (const auto& [key, entries] : lists) {
        const BeamPrepassUnit unit{key.part, key.measure};
        // Keys of a unit are adjacent, so comparing with the last unit asked about limits `take`
        // to one call per unit; its other voices reuse `unit_taken`.
        if (unit != asked) {
            asked = unit;
            const auto* kept = input.memory != nullptr ? input.memory->take(unit, reading_of(unit)) : nullptr;
            unit_taken = kept != nullptr;
            if (unit_taken) {
                // Only the pointer is held until the solving loop, so these boxes must stay in
                // place while `keep` stores other units.
                taken.emplace(unit, kept);
            }
        }
        if (unit_taken) {
            continue;
        }
        for (const BeamSceneEntry& entry : entries) {
            beamed.insert({entry.part, entry.measure, entry.staff});
        }
    }
    BeamPrepassObstacles obstacles =
        prepass_obstacles(onsets, input.measures, input.lanes, input.base_symbols, &beamed);
    const BeamStroke stroke = beam_stroke(input.metrics);
    // Captures `obstacles` by reference, so each request also sees the beams that `settle` has
    // added so far.
    const auto group_obstacles = [&](std::span<const BeamSceneEntry> group) {
        return beam_prepass_group_obstacles(obstacles, group);
    };
    const auto settle = [&](std::span<const BeamSceneEntry> group, const BeamGroupOutcome& outcome) {
        if (!outcome.solution) {
            return;
        }
        for (const ResolvedBeam& beam : *outcome.solution->beams) {
            const BeamSceneEntry& entry = entry_of_beam(group, beam);
            auto shape = prepare::polygon_shape(beam.polygon);
            if (!shape) {
                continue;
            }
            // The bounds are taken before the shape is moved into the obstacle list on the next
            // line.
            const shape::Bounds bounds = shape->bounds();
            // The beam becomes an obstacle on its own staff, so groups solved later, including
            // those of the unit's other voices, can avoid it.
            obstacles[{entry.part, entry.measure, entry.staff}].push_back({std::move(*shape), std::nullopt});
            const double staff_y = staff_offset_in_lane(input.lanes, entry.part, entry.staff);
            // Vertical bounds are made relative to the staff: with the staff at 100, a beam from
            // 130 to 135 is stored as 30 to 35. Horizontal bounds stay as they are.
            boxes.push_back(
                {entry.part, bounds.min_x, bounds.max_x, bounds.min_y - staff_y, bounds.max_y - staff_y, entry.staff});
        }
    };
    // The keys of one unit follow one another, its voices in order; a unit's boxes are kept once its last voice is
    // solved.
    std::optional<std::pair<BeamPrepassUnit, std::size_t>> solving;
    const auto keep_solved = [&] {
        if (solving && input.memory != nullptr) {
            // The start is stored as an index because `boxes` may reallocate as it grows. If the
            // unit began at size 5 and the size is now 8, boxes 5 to 7 are its own.
            const auto first = boxes.begin() + static_cast<std::ptrdiff_t>(solving->second);
            input.memory->keep(solving->first, reading_of(solving->first), {first, boxes.end()});
        }
        solving.reset();
    };
    for (auto& [key, entries] : lists) {
        const BeamPrepassUnit unit{key.part, key.measure};
        // The finished unit must be kept before anything of the next one is added, or the range up
        // to `boxes.end()` would take in foreign boxes.
        if (solving && solving->first != unit) {
            keep_solved();
        }
        // A unit's kept boxes go where its first key's would; its other keys add none of their own.
        if (const auto found = taken.find(unit); found != taken.end()) {
            if (found->second != nullptr) {
                boxes.insert(boxes.end(), found->second->begin(), found->second->end());
                // The null marks the boxes as placed. The map entry stays, so the unit's remaining
                // voices still land in this branch and are not solved.
                found->second = nullptr;
            }
            continue;
        }
        if (!solving) {
            // Set only at a unit's first key, so the range covers the boxes of all its voices.
            solving = std::pair{unit, boxes.size()};
        }
        base::invariant(key.measure < input.prepared.time_signatures.size(),
                        "a beam group's measure has an effective time signature");
        solve_key_beam_groups(std::move(entries), input.prepared.time_signatures[key.measure], input.style, stroke,
                              group_obstacles, settle);
    }
    // The last unit has no following key to trigger its keeping; when nothing is being solved, the
    // call does nothing.
    keep_solved();
    return boxes;
}

}  // namespace stavel_layout::beams
