/*
 * Turns a prepared score and its engraved scene into the lookup tables and note records from which
 * slurs and ties are laid out. The scene index comes first: build_curve_nodes needs it, together
 * with the measure starts from curve_time_context, to describe the planned notes that have a
 * solved notehead in the scene. A second path gathers notes into direction and tie tables, which
 * curve_staff_context and default_tie_direction_sparse later read. No state is held here; the
 * caller carries each result to the next step. Scene objects are named by their index in the
 * builder's object list, so the tables fit only the builder they were made from.
 */
#include "stavel/layout/curves/curve_nodes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/invariant.h"
#include "base/stable_sort.h"
#include "stavel/layout/geometry/total_order.h"
#include "stavel/layout/geometry/transient_shape.h"
#include "stavel/layout/spacing/measure_solve.h"

namespace stavel_layout::curves {

namespace {

using scene::AnchorRole;
using scene::EngravingSceneBuilder;
using scene::ObjectKey;
using scene::PlacedObject;
using scene::RelationshipKind;
using stavel_model::identity::ComponentKind;

// This key files staves, obstacles and curves alike, so a curve's own staff key finds the objects
// it may meet there.
StaffPlacementKey placement_of(const PlacedObject& o) {
    return {o.owner.system, o.owner.lane, o.owner.staff};
}

// An object whose key is not a source key gives nothing, and an empty optional compares unequal to
// any component kind, so callers can compare the result directly.
std::optional<ComponentKind> component_of(const PlacedObject& o) {
    if (const SourceId* id = o.key.source_id()) {
        return id->component.kind();
    }
    return std::nullopt;
}

// Only level 1 counts. Beams of other levels still enter beams_of_object, but they take no part in
// giving stems their first, inner or last role.
bool is_primary_beam(const PlacedObject& o) {
    const SourceId* id = o.key.source_id();
    return id != nullptr && id->component.kind() == ComponentKind::Beam && id->component.level() == 1;
}

// Sorting compares whole entries, so exact repeats become neighbours and collapse, while one key
// keeps all its different values: (4,7), (4,9), (4,7) becomes (4,7), (4,9).
template <class Value>
void sort_unique(CurveObjectTable<Value>& table) {
    std::ranges::sort(table.entries);
    const auto [first, last] = std::ranges::unique(table.entries);
    table.entries.erase(first, last);
}

// Each object's value as the last of its entries set it, the entries in the order they were set.
template <class Value>
void keep_last_of_each(CurveObjectTable<Value>& table) {
    auto& entries = table.entries;
    // The sort must be stable: entries of one object stay in the order they were set, so the last
    // of a run is the latest. For example (4,7), (2,5), (4,9) ends as (2,5), (4,9).
    base::stable_sort(entries, {}, [](const auto& e) { return e.first; });
    std::size_t kept = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (k + 1 < entries.size() && entries[k + 1].first == entries[k].first) {
            continue;
        }
        // The write position never passes the read position k, so compacting in place does not
        // overwrite an entry that is still to be read.
        entries[kept++] = entries[k];
    }
    entries.resize(kept);
}

// The list must already be in curve_obstacle_index_entry_order. Inserting at the upper bound keeps
// it so without sorting again, at the cost of shifting the entries behind.
void insert_sorted(std::vector<CurveObstacleIndexEntry>& list, CurveObstacleIndexEntry entry) {
    const auto at = std::ranges::upper_bound(list, entry, curve_obstacle_index_entry_order);
    list.insert(at, entry);
}

using OwnerPair = std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>;

// A primary beam's stems in owner order give each its place: first, inner or last; a stem of two primary beams has
// no place.
void assign_primary_beam_roles(const EngravingSceneBuilder& builder, CurveSparseSceneIndex& index) {
    const auto& objects = builder.objects();
    const auto& beam_stems = index.stems_of_primary_beam.entries;
    std::vector<ObjectId> order;
    // Each run is one beam. This relies on stems_of_primary_beam being sorted by beam already,
    // otherwise one beam would be split into several runs with wrong first and last stems.
    for (std::size_t run = 0; run < beam_stems.size();) {
        std::size_t run_end = run;
        order.clear();
        while (run_end < beam_stems.size() && beam_stems[run_end].first == beam_stems[run].first) {
            order.push_back(beam_stems[run_end++].second);
        }
        run = run_end;
        // Pairs compare by measure and then by segment, and an absent value sorts before any
        // present one.
        const auto pair_of = [&](ObjectId id) {
            return OwnerPair{objects[id].owner.measure, objects[id].owner.segment};
        };
        base::stable_sort(order, [&](ObjectId a, ObjectId b) {
            const OwnerPair pa = pair_of(a);
            const OwnerPair pb = pair_of(b);
            return pa != pb ? pa < pb : a < b;
        });
        // A beam needs at least two stems, and its ends must lie at different places, or first and
        // last could not be told apart.
        bool valid = order.size() >= 2 && pair_of(order.front()) < pair_of(order.back());
        for (std::size_t k = 0; valid && k < order.size(); ++k) {
            const PlacedObject& stem = objects[order[k]];
            const PlacedObject& first = objects[order.front()];
            // All stems must share the staff placement and voice of the first, have a measure, and
            // differ in place from the stem before. Only the last may lack a segment: (3,0),
            // (3,2), (4,none) is valid and gives First, Inner, Last, while two stems at (3,2) make
            // the whole beam invalid.
            valid = placement_of(stem) == placement_of(first) && stem.owner.voice == first.owner.voice &&
                    stem.owner.measure.has_value() && (k + 1 == order.size() || stem.owner.segment.has_value()) &&
                    (k == 0 || pair_of(order[k - 1]) != pair_of(order[k]));
        }
        // Stems of an invalid beam still get an entry, so a later lookup finds Undetermined rather
        // than nothing.
        for (ObjectId stem : order) {
            CurvePrimaryBeamRole role = CurvePrimaryBeamRole::Undetermined;
            if (valid) {
                role = pair_of(stem) == pair_of(order.front())  ? CurvePrimaryBeamRole::First
                       : pair_of(stem) == pair_of(order.back()) ? CurvePrimaryBeamRole::Last
                                                                : CurvePrimaryBeamRole::Inner;
            }
            index.primary_beam_roles.entries.emplace_back(stem, role);
        }
    }
    auto& roles = index.primary_beam_roles.entries;
    base::stable_sort(roles, {}, [](const auto& e) { return e.first; });
    std::size_t kept = 0;
    // After the stable sort a stem that belongs to several primary beams forms a run longer than
    // one. The run shrinks to a single Undetermined entry, even when its roles agree, which leaves
    // one entry per stem in stem order.
    for (std::size_t k = 0; k < roles.size();) {
        std::size_t next = k + 1;
        while (next < roles.size() && roles[next].first == roles[k].first) {
            ++next;
        }
        roles[kept++] = {roles[k].first, next - k == 1 ? roles[k].second : CurvePrimaryBeamRole::Undetermined};
        k = next;
    }
    roles.resize(kept);
}

// The vertical extent of a beam at x, from its painted polygon; its box when it has none.
std::optional<std::pair<double, double>> beam_extent_at(const EngravingSceneBuilder& builder, ObjectId beam, double x) {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    bool polygon = false;
    for (const scene::PaintPrimitive& paint : builder.paint(beam)) {
        const auto* points = std::get_if<SharedList<Point>>(&paint.geometry);
        if (points == nullptr || !*points || (*points)->size() < 3) {
            continue;
        }
        polygon = true;
        const auto& p = **points;
        for (std::size_t k = 0; k < p.size(); ++k) {
            const Point a = p[k];
            // The modulo closes the outline by joining the last point to the first.
            const Point b = p[(k + 1) % p.size()];
            // Edges that do not reach x are skipped; an edge that only touches x with an end point
            // still counts.
            if (x < std::fmin(a.x, b.x) || x > std::fmax(a.x, b.x)) {
                continue;
            }
            // A slanted edge is interpolated: from (0,2) to (10,4) at x = 5 it gives y = 3. A
            // vertical edge would divide by zero, so it contributes both of its end heights
            // instead.
            const double y = a.x == b.x ? std::fmin(a.y, b.y) : a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
            const double y2 = a.x == b.x ? std::fmax(a.y, b.y) : y;
            low = std::fmin(low, y);
            high = std::fmax(high, y2);
        }
    }
    // The box stands in only when no polygon was painted at all. A polygon that misses x does not
    // fall back to it.
    if (!polygon) {
        const Bounds& box = builder.objects()[beam].shapes.clearance_shape.bounds();
        if (x >= box.min_x && x <= box.max_x) {
            return std::pair{box.min_y, box.max_y};
        }
        return std::nullopt;
    }
    // With no edge crossing x, low is still positive and high negative infinity, so the comparison
    // fails and there is no extent.
    if (!(low <= high)) {
        return std::nullopt;
    }
    return std::pair{low, high};
}

// Returns a pointer into the caller's span, or null when this staff has no placement in the
// system; build_curve_nodes then leaves the node's scale as it was.
const SystemStaffPlacement* staff_placement(std::span<const SystemStaffPlacement> placements, std::uint32_t system,
                                            std::uint32_t part, std::uint8_t staff) {
    for (const SystemStaffPlacement& p : placements) {
        if (p.system == system && p.lane == part && p.staff == staff) {
            return &p;
        }
    }
    return nullptr;
}

// The direction of the first solved stem with the note's staff and voice wins; the notehead's own
// flag decides only when the onset has no such stem.
bool stem_down_of(const prepare::PreparedOnset& onset, const prepare::SimultaneousNoteInput& input,
                  const chords::ResolvedNotehead& head) {
    if (onset.solved && onset.solved->stems) {
        for (const chords::ResolvedStem& stem : *onset.solved->stems) {
            if (stem.staff == input.staff && stem.voice == input.voice) {
                return stem.direction == chords::StemDirection::Down;
            }
        }
    }
    return head.stem_down;
}

// Matches by staff and voice as stem_down_of does, so both speak of the same stem. The pointer
// refers into the onset's solved data, and null means the note has no stem record.
const chords::ResolvedStem* stem_record(const prepare::PreparedOnset& onset, const prepare::SimultaneousNoteInput& in) {
    if (onset.solved && onset.solved->stems) {
        for (const chords::ResolvedStem& stem : *onset.solved->stems) {
            if (stem.staff == in.staff && stem.voice == in.voice) {
                return &stem;
            }
        }
    }
    return nullptr;
}

// The three pointers borrow from the prepared score, so a ResolvedRef must not outlive it.
struct ResolvedRef {
    const prepare::PreparedOnset* onset = nullptr;
    const prepare::SimultaneousNoteInput* input = nullptr;
    const chords::ResolvedNotehead* head = nullptr;
    ObjectId object = 0;
};

// A plan reference whose note was solved and whose notehead is in the scene.
std::optional<ResolvedRef> resolve(const prepare::PreparedScore& prepared, const EngravingSceneBuilder& builder,
                                   const prepare::PreparedCurveNodeRef& ref) {
    // A reference out of range is a broken plan and trips an invariant. A note that was not solved
    // or not placed in the scene is an ordinary case, for which the result is empty and the
    // callers skip the note.
    base::invariant(ref.onset < prepared.onsets.size(), "curve plan names a prepared onset");
    const prepare::PreparedOnset& onset = prepared.onsets[ref.onset];
    base::invariant(onset.inputs && ref.input < onset.inputs->size(), "curve plan names a note of its onset");
    const prepare::SimultaneousNoteInput& input = (*onset.inputs)[ref.input];
    const chords::ResolvedNotehead* head = onset.solved ? onset.solved->notehead_of(input.source) : nullptr;
    if (head == nullptr) {
        return std::nullopt;
    }
    const auto object = builder.object_id(ObjectKey::source(input.source));
    if (!object) {
        return std::nullopt;
    }
    return ResolvedRef{&onset, &input, head, *object};
}

// Member, ordinal and component are left out of the comparison on purpose: the heads of one chord
// differ in them and must still match.
bool same_event(const SourceId& a, const SourceId& b) {
    return a.part == b.part && a.measure == b.measure && a.event == b.event;
}

// A measure index past the end answers the end of the score, so the lookup never reads outside the
// list.
Ratio measure_start(const CurveTimeContext& times, std::size_t measure) {
    return measure < times.measure_starts.size() ? times.measure_starts[measure] : times.total;
}

// Forwards to total_less, which is a strict test. The entry order below asks it in both
// directions, and two negative answers mean a tie.
bool total_less_eq_key(double a, double b) {
    return shape::total_less(a, b);
}

}  // namespace

// Orders by left edge and then by object id. The right edge plays no part, and the id makes the
// order of objects with the same left edge definite.
bool curve_obstacle_index_entry_order(const CurveObstacleIndexEntry& a, const CurveObstacleIndexEntry& b) {
    if (total_less_eq_key(a.low, b.low)) {
        return true;
    }
    if (total_less_eq_key(b.low, a.low)) {
        return false;
    }
    return a.object < b.object;
}

// A binary search, so stems_by_event must be sorted and hold one entry per event, as the build
// leaves it.
std::optional<ObjectId> CurveSparseSceneIndex::stem_of_event(const StemEventKey& event) const {
    const auto found = std::ranges::lower_bound(stems_by_event, event, {}, [](const auto& e) { return e.first; });
    // The lower bound is the first key not less than the wanted one, so it may be a different
    // event and has to be compared before use.
    if (found == stems_by_event.end() || found->first != event) {
        return std::nullopt;
    }
    return found->second;
}

// Registers a curve once the scene index exists, in a list apart from the other obstacles. A curve
// without a finite, ordered x range cannot be placed in that list; it is left out and the index is
// marked incomplete.
void CurveSparseSceneIndex::add_curve(ObjectId object, const PlacedObject& placed) {
    const Bounds& box = placed.shapes.clearance_shape.bounds();
    if (!std::isfinite(box.min_x) || !std::isfinite(box.max_x) || !(box.min_x <= box.max_x)) {
        complete = false;
        return;
    }
    auto& list = curve_obstacle_lists[placement_of(placed)];
    // A curve that is already listed keeps its first range; adding it again does not refresh the
    // range, even if its box has changed.
    if (std::ranges::any_of(list, [&](const CurveObstacleIndexEntry& e) { return e.object == object; })) {
        return;
    }
    insert_sorted(list, {object, box.min_x, box.max_x});
}

// Works in a fixed order: one pass over the objects, sorting of what it collected, one pass over
// the relationships, and the beam roles at the end, because those read the finished beam-to-stem
// table.
CurveSparseSceneIndex build_curve_sparse_scene_index(const EngravingSceneBuilder& builder) {
    CurveSparseSceneIndex index;
    const auto& objects = builder.objects();
    for (ObjectId id = 0; id < objects.size(); ++id) {
        const PlacedObject& o = objects[id];
        // Stems are recorded before their box is looked at, so a stem without a usable box can
        // still be found by its event. A stem also goes on to be listed as an obstacle.
        if (o.object_class == collision::ObjectClass::Stem) {
            if (const SourceId* s = o.key.source_id()) {
                index.stems_by_event.emplace_back(StemEventKey{s->part, s->measure, s->event, s->member}, id);
            }
        }
        const Bounds& box = o.shapes.clearance_shape.bounds();
        if (o.object_class == collision::ObjectClass::Staff) {
            index.staff_objects[placement_of(o)].push_back(id);
            auto [it, inserted] = index.staff_bottoms.try_emplace(placement_of(o), box.max_y);
            // Keeps the lowest bottom edge of the staff's objects and never lets a NaN replace a
            // number: edges of NaN, 40 and 44 end as 44.
            if (!inserted && (std::isnan(it->second) || shape::total_less(it->second, box.max_y))) {
                if (!std::isnan(box.max_y)) {
                    it->second = box.max_y;
                }
            }
            // Staff objects stay out of the obstacle lists, so a curve does not have to clear its
            // own staff.
            continue;
        }
        // The negated comparison and the finite tests also catch NaN. One such object is enough to
        // mark the whole index incomplete.
        if (!std::isfinite(box.min_x) || !std::isfinite(box.max_x) || !(box.min_x <= box.max_x)) {
            index.complete = false;
            continue;
        }
        index.obstacle_lists[placement_of(o)].push_back({id, box.min_x, box.max_x});
    }
    for (auto& [key, list] : index.obstacle_lists) {
        base::stable_sort(list, curve_obstacle_index_entry_order);
    }
    // Objects come in id order, so after a stable sort by event the first of each event is its first stem.
    base::stable_sort(index.stems_by_event, {}, [](const auto& e) { return e.first; });
    const auto [repeated, stems_end] =
        std::ranges::unique(index.stems_by_event, {}, [](const auto& e) { return e.first; });
    index.stems_by_event.erase(repeated, stems_end);
    for (const scene::Relationship& r : builder.relationships()) {
        base::invariant(r.first < objects.size() && r.second < objects.size(), "relationships name scene objects");
        const PlacedObject& a = objects[r.first];
        const PlacedObject& b = objects[r.second];
        // Tries a relationship in both directions, so it does not matter which of the two objects
        // was stored first. When both directions pass, the stored order wins.
        const auto either = [&](auto&& test, auto&& then) {
            if (test(a, b)) {
                then(r.first, r.second);
            } else if (test(b, a)) {
                then(r.second, r.first);
            }
        };
        switch (r.kind) {
            case RelationshipKind::FlagStem:
                either(
                    [](const PlacedObject& x, const PlacedObject& y) {
                        return x.object_class == collision::ObjectClass::Stem && component_of(y) == ComponentKind::Flag;
                    },
                    [&](ObjectId stem, ObjectId flag) { index.flag_of_stem.entries.emplace_back(stem, flag); });
                break;
            case RelationshipKind::BeamStem:
                either([](const PlacedObject& x,
                          const PlacedObject&) { return x.object_class == collision::ObjectClass::Beam; },
                       [&](ObjectId beam, ObjectId other) {
                           // The other end is recorded whatever its class; only the primary beam
                           // table below insists on a stem, since roles are given to stems alone.
                           index.beams_of_object.entries.emplace_back(other, beam);
                           if (is_primary_beam(objects[beam]) &&
                               objects[other].object_class == collision::ObjectClass::Stem) {
                               index.stems_of_primary_beam.entries.emplace_back(beam, other);
                           }
                       });
                break;
            case RelationshipKind::LedgerNotehead:
                either(
                    [](const PlacedObject& x, const PlacedObject& y) {
                        return x.object_class == collision::ObjectClass::Notehead &&
                               y.object_class == collision::ObjectClass::LedgerLine;
                    },
                    [&](ObjectId head, ObjectId ledger) {
                        index.ledger_lines_of_notehead.entries.emplace_back(head, ledger);
                    });
                break;
            default:
                break;
        }
    }
    // A stem that appears in several flag relationships keeps the flag of the last one, so the
    // later lookup of a single flag has one answer.
    keep_last_of_each(index.flag_of_stem);
    for (auto* table : {&index.beams_of_object, &index.stems_of_primary_beam, &index.ledger_lines_of_notehead}) {
        sort_unique(*table);
    }
    // Has to follow the sorting above, because it reads the stems of each beam as one continuous
    // run.
    assign_primary_beam_roles(builder, index);
    return index;
}

// The last anchor's position serves as a measure's length, and a measure without anchors adds
// nothing. With last anchors at 1, 3/4 and 1/2, the starts are 0, 1 and 7/4 after the initial
// total, which grows by 9/4.
CurveTimeContext curve_time_context(std::span<const LayoutMeasure> measures) {
    CurveTimeContext context;
    context.measure_starts.reserve(measures.size());
    for (const LayoutMeasure& m : measures) {
        context.measure_starts.push_back(context.total);
        context.total = context.total + (m.anchors.empty() ? Ratio{} : m.anchors.back().first);
    }
    return context;
}

CurveChordPositions build_curve_chord_positions(const prepare::PreparedScore& prepared,
                                                const EngravingSceneBuilder& builder) {
    CurveChordPositions positions;
    for (const auto& [chord, refs] : prepared.curve_plan.tied_event_nodes) {
        // The chord gets its list even if none of its notes resolves, so readers must expect empty
        // or single-entry lists. Positions are neither sorted nor freed of repeats.
        auto& list = positions[chord];
        for (const auto& ref : refs) {
            if (const auto r = resolve(prepared, builder, ref)) {
                list.push_back(r->input->staff_position);
            }
        }
    }
    return positions;
}

void gather_curve_direction_notes(const prepare::PreparedScore& prepared, const EngravingSceneBuilder& builder,
                                  CurveDirectionNotes& notes) {
    // Clearing first lets the caller pass the same object again without old notes staying in it.
    notes.lane_notes.clear();
    notes.context_notes.clear();
    for (const auto& [lane, refs] : prepared.curve_plan.slur_lane_nodes) {
        for (const auto& ref : refs) {
            const prepare::PreparedOnset& onset = prepared.onsets.at(ref.onset);
            const auto& input = onset.inputs->at(ref.input);
            // A lane note needs only its scene object. The context notes below go through resolve
            // and so need a solved notehead too, because their stem direction may be read from it.
            if (!builder.object_id(ObjectKey::source(input.source))) {
                continue;
            }
            notes.lane_notes.push_back({.position = onset.position,
                                        .measure = onset.measure,
                                        .part_index = static_cast<std::uint32_t>(lane.part),
                                        .voice = lane.voice,
                                        .staff = input.staff});
        }
    }
    notes.context_notes.reserve(prepared.curve_plan.context_nodes.size());
    for (const auto& ref : prepared.curve_plan.context_nodes) {
        const auto r = resolve(prepared, builder, ref);
        if (!r) {
            continue;
        }
        notes.context_notes.push_back({.position = r->onset->position,
                                       .duration = r->input->note.duration,
                                       .measure = r->onset->measure,
                                       .part_index = static_cast<std::uint32_t>(r->onset->part),
                                       .staff = r->input->staff,
                                       .voice = r->input->voice,
                                       .stem_down = stem_down_of(*r->onset, *r->input, *r->head)});
    }
}

CurveDirectionIndex build_curve_direction_index(const CurveDirectionNotes& notes, const CurveTimeContext& times) {
    CurveDirectionIndex index;
    for (const CurveLaneNote& note : notes.lane_notes) {
        // Measure start plus position gives a time that runs through the whole score, so notes of
        // different measures can be compared directly.
        index.voice_staves[{note.part_index, note.voice}].push_back(
            {measure_start(times, note.measure) + note.position, note.staff});
    }
    for (auto& [key, list] : index.voice_staves) {
        // curve_staff_context searches these lists by binary search, which depends on this order
        // by time.
        base::stable_sort(list, [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    for (const CurveContextNote& note : notes.context_notes) {
        const auto key = std::pair{note.part_index, note.staff};
        const Ratio start = measure_start(times, note.measure) + note.position;
        // The first note of a staff seeds the value and later ones only lower it: durations of
        // 1/4, 1/8 and 1/2 leave 1/8.
        auto [it, inserted] = index.shortest_note.try_emplace(key, note.duration);
        if (!inserted && note.duration < it->second) {
            it->second = note.duration;
        }
        index.direction_contexts[key].push_back({.start = start,
                                                 .end = start + note.duration,
                                                 .part_index = key.first,
                                                 .staff = note.staff,
                                                 .voice = note.voice,
                                                 .stem_down = note.stem_down});
    }
    for (auto& [key, list] : index.direction_contexts) {
        // Sorted by start and then by voice; notes equal in both keep the order in which they were
        // gathered.
        base::stable_sort(list, [](const CurveDirectionContext& a, const CurveDirectionContext& b) {
            return std::tie(a.start, a.voice) < std::tie(b.start, b.voice);
        });
    }
    return index;
}

CurveTieContexts build_curve_tie_contexts(const prepare::PreparedScore& prepared,
                                          const EngravingSceneBuilder& builder) {
    CurveTieContexts out;
    for (const auto& ref : prepared.curve_plan.tie_nodes) {
        const auto r = resolve(prepared, builder, ref);
        if (!r) {
            continue;
        }
        // The lookup tables hold indices rather than pointers, because the vector may move its
        // elements while it grows.
        const std::size_t k = out.contexts.size();
        const SourceId& s = r->input->source;
        out.contexts.push_back({.source = s,
                                .onset = r->onset->position,
                                .part_index = static_cast<std::uint32_t>(r->onset->part),
                                .measure_index = static_cast<std::uint32_t>(r->onset->measure),
                                .staff_position = r->input->staff_position,
                                .staff = r->input->staff,
                                .voice = r->input->voice,
                                .stem_down = stem_down_of(*r->onset, *r->input, *r->head)});
        const CurveTieDirectionContext& c = out.contexts.back();
        // If a source occurs twice, the lookup by source keeps the first context, whereas the
        // column and event lists take both.
        out.by_source.try_emplace(s, k);
        // The onset counts from the start of its measure, so the measure has to be part of the
        // key; without it, equal beats of different measures would fall into one column.
        out.by_column[{c.part_index, c.measure_index, c.onset, c.staff}].push_back(k);
        out.by_event[{s.part, s.measure, s.event}].push_back(k);
    }
    return out;
}

// Notes that do not resolve are skipped, so the result may be shorter than the plan, and an index
// into it is not an index into the plan.
std::vector<CurveSceneNode> build_curve_nodes(const CurveNodeSources& sources, const EngravingSceneBuilder& builder,
                                              const CurveSparseSceneIndex& index) {
    const auto& objects = builder.objects();
    std::vector<CurveSceneNode> nodes;
    nodes.reserve(sources.prepared.curve_plan.nodes.size());
    for (const auto& ref : sources.prepared.curve_plan.nodes) {
        const auto r = resolve(sources.prepared, builder, ref);
        if (!r) {
            continue;
        }
        const prepare::PreparedOnset& onset = *r->onset;
        const prepare::SimultaneousNoteInput& input = *r->input;
        const PlacedObject& head = objects[r->object];
        base::invariant(onset.measure < sources.measures.size(), "curve notes lie in laid-out measures");
        const LayoutMeasure& measure = sources.measures[onset.measure];

        // The node's heads are asked where their outlines cross a height; the sweeps that builds go with the node.
        CurveSceneNode node{.head_shape = shape::passing_copy(head.shapes.clearance_shape)};
        node.source = input.source;
        node.part_index = static_cast<std::uint32_t>(onset.part);
        node.measure_index = static_cast<std::uint32_t>(onset.measure);
        node.system_index = measure.system;
        node.onset = onset.position;
        node.time = measure_start(sources.times, onset.measure) + onset.position;
        node.duration = input.note.duration;
        node.head = r->object;
        node.head_bounds = head.shapes.shape.bounds();
        const Bounds& hb = node.head_bounds;
        // Without a reference anchor the centre of the head's box is used: a box from (10,4) to
        // (12,5) gives (11,4.5).
        node.reference_point = first_attachment(head, AnchorRole::Reference)
                                   .value_or(Point{(hb.min_x + hb.max_x) / 2.0, (hb.min_y + hb.max_y) / 2.0});
        node.staff = input.staff;
        node.voice = input.voice;
        node.staff_position = input.staff_position;
        node.pitch = input.note.pitch.value_or(input.display_pitch);
        node.stem_down = stem_down_of(onset, input, *r->head);
        node.size_unit = r->head->scale;
        node.full_size = !stavel_model::score::is_grace(input.note.kind) &&
                         !std::holds_alternative<stavel_model::score::note_kind::Cue>(input.note.kind);
        node.tie_marks = input.note.tied;
        node.slur_marks = input.note.slurs;
        node.slur_forced_above = sources.lyric_lanes.contains({node.part_index, node.staff, node.voice});

        // A placement in this system supplies the scale. Without one the node keeps its initial
        // scale, and the invariant only checks that the staff exists in its lane.
        if (const auto* p = staff_placement(sources.staff_placements, node.system_index, node.part_index, node.staff)) {
            node.staff_scale = p->scale;
        } else {
            base::invariant(
                onset.part < sources.lanes.size() && node.staff < sources.lanes[onset.part].staff_offsets.size(),
                "a curve note's staff exists in its lane");
        }

        // The time column's x, and the note's own offset from it at the staff's scale.
        double column = measure.x;
        // A solved segment at this onset gives the x directly; otherwise the offset within the
        // measure is derived from the measure's anchors.
        if (const auto* segment = measure.segment_at(onset.position)) {
            column += segment->x;
        } else {
            column += spacing::tick_to_relative(measure.anchors, onset.position);
        }
        const double px = node.reference_point.x;
        // Scales the distance between the column and the reference point, with the reference point
        // fixed. With px = 20, column = 18, an x offset of 1 and a scale of 0.5 the result is 20 +
        // 0.5 × (19 − 20) = 19.5; at a scale of 1 it is simply 19.
        node.column_x = px + node.staff_scale * (column + onset.x_offset - px);

        // Stem, flag and beams.
        if (const auto* stem = stem_record(onset, input)) {
            // The key is built from the stem record's own source and not from this note's, since
            // the index files a stem under the member its scene key names, which may be another
            // note of the chord.
            node.stem =
                index.stem_of_event({stem->source.part, stem->source.measure, stem->source.event, stem->source.member});
        }
        if (node.stem) {
            node.flag = index.flag_of_stem.one_of(*node.stem);
            node.stem_tip = first_attachment(objects[*node.stem], AnchorRole::StemEnd);
            bool any_extent = false;
            // Beams are measured at the x of the stem's tip, so a stem without a tip anchor gets
            // no beam ends.
            if (const auto beams = index.beams_of_object.of(*node.stem); node.stem_tip && !beams.empty()) {
                std::optional<std::pair<double, ObjectId>> top;
                std::optional<std::pair<double, ObjectId>> bottom;
                for (const auto& [stem_of_beam, beam] : beams) {
                    const auto extent = beam_extent_at(builder, beam, node.stem_tip->x);
                    if (!extent) {
                        continue;
                    }
                    any_extent = true;
                    // Top and bottom are sought separately and may come from different beams:
                    // extents of 10 to 10.5 and 11 to 11.5 give a top of 10 from the first and a
                    // bottom of 11.5 from the second. The comparisons are strict, so on a tie the
                    // beam met first stays.
                    if (!top || shape::total_less(extent->first, top->first)) {
                        top = std::pair{extent->first, beam};
                    }
                    if (!bottom || shape::total_less(bottom->first, extent->second)) {
                        bottom = std::pair{extent->second, beam};
                    }
                }
                if (top) {
                    node.top_beam = CurveBeamEnd{{node.stem_tip->x, top->first}, top->second};
                }
                if (bottom) {
                    node.bottom_beam = CurveBeamEnd{{node.stem_tip->x, bottom->first}, bottom->second};
                }
            }
            // A role from the index wins, even when it is Undetermined. A stem that has no entry
            // but does meet a beam at its tip is marked Undetermined, and one without either keeps
            // the node's initial role.
            if (const auto role = index.primary_beam_roles.one_of(*node.stem)) {
                node.beam_role = *role;
            } else if (any_extent) {
                node.beam_role = CurvePrimaryBeamRole::Undetermined;
            }
        }

        // Ledger lines a tie leaving the head's right side must clear.
        std::vector<ObjectId> ledgers;
        for (const auto& [notehead, id] : index.ledger_lines_of_notehead.of(r->object)) {
            const PlacedObject& ledger = objects[id];
            const Bounds& lb = ledger.shapes.clearance_shape.bounds();
            // The ledger line must share the head's staff and owner, overlap or touch it in
            // height, and stick out past its right edge. For a head ending at x = 12, a ledger
            // from 10.5 to 12.5 counts and one from 10.5 to 12 does not.
            if (placement_of(ledger) == placement_of(head) && ledger.owner == head.owner && lb.max_y >= hb.min_y &&
                lb.min_y <= hb.max_y && lb.min_x <= hb.max_x && lb.max_x > hb.max_x) {
                ledgers.push_back(id);
            }
        }
        node.ledger_lines = shape::share(std::move(ledgers));

        // The chord's heads, and the articulation object of this voice.
        std::vector<CurveChordHead> heads;
        for (const prepare::SimultaneousNoteInput& member : *onset.inputs) {
            // Heads of the whole event are collected across staves and voices; own_voice_heads
            // narrows them down later, while the articulation part below looks only at this note's
            // staff and voice.
            if (!same_event(member.source, input.source)) {
                continue;
            }
            if (const auto id = builder.object_id(ObjectKey::source(member.source));
                id && objects[*id].object_class == collision::ObjectClass::Notehead) {
                heads.push_back({*id, shape::passing_copy(objects[*id].shapes.clearance_shape), member.source,
                                 member.staff, member.voice});
            }
            if (member.staff == input.staff && member.voice == input.voice) {
                // The first member on this staff and voice gives the key its source. Component and
                // ordinal are overwritten, so that the key names the articulation instead of the
                // notehead.
                if (!node.articulation_key) {
                    SourceId key = member.source;
                    key.component = ComponentKind::Articulation;
                    key.ordinal = 0;
                    node.articulation_key = CurveArticulationKey{ObjectKey::source(key), FermataSide::None};
                }
                for (const stavel_model::notation::ArticulationMark& mark : member.note.articulations) {
                    namespace a = stavel_model::notation::articulation;
                    // One mark outside these five kinds, on any member of this voice, clears
                    // inside_slur, and nothing in the loop sets it again.
                    if (!std::holds_alternative<a::Staccato>(mark.kind) &&
                        !std::holds_alternative<a::Staccatissimo>(mark.kind) &&
                        !std::holds_alternative<a::Spiccato>(mark.kind) &&
                        !std::holds_alternative<a::Tenuto>(mark.kind) &&
                        !std::holds_alternative<a::DetachedLegato>(mark.kind)) {
                        node.articulation_key->inside_slur = false;
                    }
                }
                // The first member with a fermata decides the side, and only its first fermata is
                // read; once the side is set, later members cannot change it.
                if (node.articulation_key->fermata == FermataSide::None && !member.note.fermatas.empty()) {
                    node.articulation_key->fermata =
                        member.note.fermatas.front().inverted ? FermataSide::Below : FermataSide::Above;
                }
            }
        }
        // Ordering by source makes the list independent of the order in which the onset holds its
        // notes.
        base::stable_sort(heads, [](const CurveChordHead& a, const CurveChordHead& b) { return a.source < b.source; });
        node.chord_heads = shape::share(std::move(heads));
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// Decides in stages, the first that applies winning: other voices tied in the same column, the
// tied notes of the same chord, the stored positions of the whole chord, and at last the stem. A
// note without a tie context is answered by its stem at once. In the chord stages true goes to the
// greatest staff position and false to the least.
bool default_tie_direction_sparse(const CurveSceneNode& node, const CurveTieContexts& tie,
                                  const CurveChordPositions& chord_positions) {
    const auto found_it = tie.by_source.find(node.source);
    if (found_it == tie.by_source.end()) {
        return node.stem_down;
    }
    const CurveTieDirectionContext& found = tie.contexts[found_it->second];
    const auto column = tie.by_column.find({found.part_index, found.measure_index, found.onset, found.staff});
    std::vector<const CurveTieDirectionContext*> own;
    std::vector<const CurveTieDirectionContext*> others;
    if (column != tie.by_column.end()) {
        for (std::size_t k : column->second) {
            const CurveTieDirectionContext& c = tie.contexts[k];
            (c.voice == found.voice ? own : others).push_back(&c);
        }
    }
    if (!others.empty()) {
        // With opposed stems in the column the answer turns round compared with a lone voice: an
        // up stem gives true here, whereas the final fallback would give false. This sends the two
        // voices' ties to opposite sides.
        if (std::ranges::any_of(others, [&](const auto* c) { return c->stem_down != found.stem_down; })) {
            return !found.stem_down;
        }
        if (!own.empty()) {
            const auto [own_lo, own_hi] = std::ranges::minmax(own, {}, &CurveTieDirectionContext::staff_position);
            const auto [oth_lo, oth_hi] = std::ranges::minmax(others, {}, &CurveTieDirectionContext::staff_position);
            // Voices that do not overlap in position are told apart by it: own notes at 4 to 6
            // over others at −1 to 2 give true, since 2 < 4. Overlapping or touching ranges decide
            // nothing here.
            if (oth_hi->staff_position < own_lo->staff_position) {
                return true;
            }
            if (oth_lo->staff_position > own_hi->staff_position) {
                return false;
            }
        }
        // When neither stems nor positions separate the voices, the lowest voice number in the
        // column gets true and the others false.
        std::uint8_t smallest = found.voice;
        for (const auto* c : others) {
            smallest = std::min(smallest, c->voice);
        }
        return found.voice == smallest;
    }

    std::vector<const CurveTieDirectionContext*> members;
    if (const auto event = tie.by_event.find({node.source.part, node.source.measure, node.source.event});
        event != tie.by_event.end()) {
        for (std::size_t k : event->second) {
            members.push_back(&tie.contexts[k]);
        }
    }
    // The source breaks ties between equal positions, so notes in unison still have a definite
    // rank for the halving below.
    base::stable_sort(members, [](const auto* a, const auto* b) {
        return std::tie(a->staff_position, a->source) < std::tie(b->staff_position, b->source);
    });
    const auto place = std::ranges::find_if(members, [&](const auto* c) { return c->source == node.source; });
    if (members.size() >= 2 && place != members.end()) {
        const std::int32_t lowest = members.front()->staff_position;
        const std::int32_t highest = members.back()->staff_position;
        // The second comparison excludes a chord whose tied notes all share one position, where
        // highest and lowest would both apply.
        if (node.staff_position == highest && node.staff_position != lowest) {
            return true;
        }
        if (node.staff_position == lowest && node.staff_position != highest) {
            return false;
        }
        const auto i = static_cast<std::size_t>(place - members.begin());
        const std::size_t n = members.size();
        // Inner notes are split by rank: of four notes, rank 1 gives false and rank 2 gives true,
        // and of five, the middle rank 2 follows the stem. Two notes in unison also arrive here
        // and get false and true, so their ties part.
        if (n % 2 == 1 && 2 * i == n - 1) {
            return found.stem_down;
        }
        return 2 * i >= n;
    }

    // Reached when fewer than two notes of the event have tie contexts. The source is reduced to
    // the form that serves as the chord's key, so that a single tied note can still be compared
    // with the rest of its chord.
    SourceId chord = node.source;
    chord.member = 0;
    chord.ordinal = 0;
    chord.component = ComponentKind::Notehead;
    if (const auto positions = chord_positions.find(chord);
        positions != chord_positions.end() && positions->second.size() >= 2) {
        const auto [lo, hi] = std::ranges::minmax(positions->second);
        // Equal extremes say nothing about the side, and a note strictly between them is not
        // decided here either; both fall through to the stem.
        if (lo != hi) {
            if (node.staff_position == hi) {
                return true;
            }
            if (node.staff_position == lo) {
                return false;
            }
        }
    }
    return found.stem_down;
}

// The end notes' staves are always included. The staves between come from the start note's part
// and voice only, and the two ends may be given in either time order.
CurveStaffContext curve_staff_context(const CurveSceneNode& start, const CurveSceneNode& end,
                                      std::span<const CurveSceneNode> nodes, const CurveDirectionIndex* index) {
    CurveStaffContext context;
    context.staves = {start.staff, end.staff};
    const Ratio lo = std::min(start.time, end.time);
    const Ratio hi = std::max(start.time, end.time);
    if (index != nullptr) {
        if (const auto it = index->voice_staves.find({start.part_index, start.voice});
            it != index->voice_staves.end()) {
            const auto& list = it->second;
            // Starts at the first note not before lo and walks on through hi, both ends included.
            // This relies on the list being sorted by time.
            auto k = std::ranges::lower_bound(list, lo, {}, &std::pair<Ratio, std::uint8_t>::first);
            for (; k != list.end() && k->first <= hi; ++k) {
                context.staves.insert(k->second);
            }
        }
    } else {
        // Without an index the given nodes are scanned instead, under the same part, voice and
        // time conditions, so a staff is found only if one of those nodes lies on it.
        for (const CurveSceneNode& n : nodes) {
            if (n.part_index == start.part_index && n.voice == start.voice && lo <= n.time && n.time <= hi) {
                context.staves.insert(n.staff);
            }
        }
    }
    context.several_staves = context.staves.size() > 1;
    return context;
}

// For a curve above, the head with the smallest top edge wins, for one below, the head with the
// largest bottom edge: tops at 3 and 5 pick the head at 3. Equal edges go to the smaller source,
// which keeps the choice independent of list order, and an empty list gives null.
const CurveChordHead* outermost_chord_head(std::span<const CurveChordHead* const> heads, bool above) {
    const CurveChordHead* best = nullptr;
    for (const CurveChordHead* h : heads) {
        if (best == nullptr) {
            best = h;
            continue;
        }
        const Bounds& a = h->shape.bounds();
        const Bounds& b = best->shape.bounds();
        const bool further = above ? shape::total_less(a.min_y, b.min_y) : shape::total_less(b.max_y, a.max_y);
        const bool equal = above ? a.min_y == b.min_y : a.max_y == b.max_y;
        if (further || (equal && h->source < best->source)) {
            best = h;
        }
    }
    return best;
}

// The pointers refer into the node's shared head list and are valid only while that list lives. A
// node without a list gives an empty result.
std::vector<const CurveChordHead*> own_voice_heads(const CurveSceneNode& node) {
    std::vector<const CurveChordHead*> heads;
    if (node.chord_heads) {
        for (const CurveChordHead& h : *node.chord_heads) {
            if (h.staff == node.staff && h.voice == node.voice) {
                heads.push_back(&h);
            }
        }
    }
    return heads;
}

// Reads the reference anchor of the staff's first object in id order and does not try the others,
// so the result is empty if that one lacks the anchor. The part number serves as the lane of the
// key.
std::optional<double> curve_staff_top(const EngravingSceneBuilder& builder, const CurveSparseSceneIndex& index,
                                      std::uint32_t system, std::uint32_t part, std::uint8_t staff) {
    const auto it = index.staff_objects.find({system, part, staff});
    if (it == index.staff_objects.end() || it->second.empty()) {
        return std::nullopt;
    }
    const auto anchor = first_attachment(builder.objects()[it->second.front()], AnchorRole::Reference);
    if (!anchor) {
        return std::nullopt;
    }
    return anchor->y;
}

// All or nothing: one system without a staff top empties the whole result, so a caller never gets
// a list with gaps. A first system after the last gives an empty list instead.
std::optional<std::vector<std::pair<std::uint32_t, double>>> curve_staff_origins(
    const EngravingSceneBuilder& builder, const CurveSparseSceneIndex& index, std::uint32_t first_system,
    std::uint32_t last_system, std::uint32_t part, std::uint8_t staff) {
    std::vector<std::pair<std::uint32_t, double>> origins;
    for (std::uint32_t system = first_system; system <= last_system; ++system) {
        const auto top = curve_staff_top(builder, index, system, part, staff);
        if (!top) {
            return std::nullopt;
        }
        origins.emplace_back(system, *top);
        // When last_system is the largest 32-bit value, the increment would wrap to zero and the
        // loop condition would hold for ever, so the loop has to be left here.
        if (system == std::numeric_limits<std::uint32_t>::max()) {
            break;
        }
    }
    return origins;
}

// Attachments are searched in stored order and later ones of the same role are ignored. An object
// without an attachment list is treated like one that lacks the role.
std::optional<Point> first_attachment(const PlacedObject& object, AnchorRole role) {
    if (object.attachments) {
        for (const scene::Attachment& a : *object.attachments) {
            if (a.role == role) {
                return a.point;
            }
        }
    }
    return std::nullopt;
}

}  // namespace stavel_layout::curves
