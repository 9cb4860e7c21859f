/*
 * Searches for a column distance at which ties crowded by another voice's noteheads can be placed,
 * starting from a finished layout and asking the caller for further drafts. `resolve` drives it:
 * the objects exhausted in the first pass are the baseline, `admit` turns the eligible ties among
 * them into requirements, and `certified` judges each draft against the baseline and the
 * requirements met so far. Ties are taken one after another in object order, and a distance
 * settled for one is imposed on every later draft. Objects are matched by key between passes,
 * since an id only indexes the object list of its own pass.
 */
#include "stavel/layout/driver/tie_spacing.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <span>
#include <tuple>

namespace stavel_layout::tie_spacing {

namespace score = stavel_model::score;
using collision::ObjectClass;
using spacing::TieSpacingRequirement;
using stavel_model::identity::SourceId;

namespace {

// Shared by all ties of one `resolve` call: a tie that takes two doublings and all eight
// bisections spends 10 passes and leaves 6 for those after it.
constexpr int kRelayoutBudget = 16;
// Per tie, so the widest distance tried is 16 times the one it starts with.
constexpr int kDoublings = 4;
// Per tie; eight halvings leave 1/256 of the bracket the doubling found.
constexpr int kBisections = 8;
// A displacement up to this size counts as no move, so a rounding remainder does not make a tie
// look blocked.
constexpr double kClear = 1e-8;

using ColumnKey =
    std::tuple<std::uint32_t, std::uint32_t, std::uint8_t, std::optional<std::uint32_t>, std::optional<std::uint32_t>>;

// Two objects share a column when all five parts agree; an absent measure or segment equals
// another absent one, so objects without them still group together.
ColumnKey column_of(const scene::PlacedObject& object) {
    const auto& o = object.owner;
    return {o.system, o.lane, o.staff, o.measure, o.segment};
}

// Maps a curve's id to the ids of its noteheads, in the order the relationships come. The ids kept
// are in range for this pass's objects, which `endpoints` relies on when it indexes with them, so
// an index must be used only with the pass it was built from.
std::map<ObjectId, std::vector<ObjectId>> endpoint_index(const pipeline::PassEvidence& pass) {
    std::map<ObjectId, std::vector<ObjectId>> index;
    const auto objects = pass.objects;
    for (const scene::Relationship& r : pass.relationships) {
        if (r.kind != scene::RelationshipKind::CurveNotehead || r.first >= objects.size() ||
            r.second >= objects.size()) {
            continue;
        }
        // The tie may stand on either side of the relationship; the entry is filed under the tie
        // in both cases.
        if (objects[r.first].object_class == ObjectClass::Tie) {
            index[r.first].push_back(r.second);
        } else {
            index[r.second].push_back(r.first);
        }
    }
    return index;
}

// Null when the key carries no source identity; callers check before reading it.
const SourceId* note_of(const scene::PlacedObject& object) {
    return object.key.source_id();
}

bool same_note(const SourceId& a, const SourceId& b) {
    return a.part == b.part && a.measure == b.measure && a.event == b.event && a.member == b.member;
}

/// Another voice's noteheads in the endpoint's column.
std::vector<const scene::PlacedObject*> other_voices(const scene::PlacedObject& endpoint,
                                                     const std::map<ColumnKey, std::vector<ObjectId>>& columns,
                                                     std::span<const scene::PlacedObject> objects) {
    std::vector<const scene::PlacedObject*> out;
    const auto found = columns.find(column_of(endpoint));
    if (found == columns.end()) {
        return out;
    }
    for (const ObjectId id : found->second) {
        const auto& head = objects[id];
        // A head without a voice cannot be told apart from the endpoint's own voice and is left
        // out, while an endpoint without a voice treats every voiced head as another's.
        if (head.id == endpoint.id || !head.owner.voice) {
            continue;
        }
        if (!endpoint.owner.voice || *head.owner.voice != *endpoint.owner.voice) {
            out.push_back(&head);
        }
    }
    return out;
}

// Null when the owner's system, lane and staff have no placement; callers then refuse the tie, as
// its clearance cannot be scaled.
const SystemStaffPlacement* placement_of(std::span<const SystemStaffPlacement> placements,
                                         const collision::ObjectOwner& owner) {
    for (const SystemStaffPlacement& p : placements) {
        if (p.system == owner.system && p.lane == owner.lane && p.staff == owner.staff) {
            return &p;
        }
    }
    return nullptr;
}

// Whether the tie would have to travel more than `kClear` in this direction to keep `clearance`
// from the other shape. No displacement at all counts as no move needed.
bool needs_move(const scene::PlacedObject& tie, const scene::PlacedObject& other, shape::MoveDirection direction,
                double clearance) {
    const auto d = tie.shapes.shape.minimum_displacement_with_query_policy(
        other.shapes.shape, direction, shape::DisplacementQueryPolicy::WithApproximationError, clearance);
    return d && d->distance > kClear;
}

/// A witness the curve stage left for the tie counts when it records a real move and a real span, and names a
/// notehead of another voice beside one of the tie's ends.
bool witness_counts(const pipeline::PipelineOutput& output, const scene::PlacedObject& tie,
                    std::span<const scene::PlacedObject* const> neighbours) {
    const auto found = output.endpoint_witnesses.find(tie.key);
    if (found == output.endpoint_witnesses.end()) {
        return false;
    }
    const scene::EndpointNeighborWitness& witness = found->second;
    // The comparisons are negated so that a NaN distance or room is refused as well.
    if (!std::isfinite(witness.displacement.distance) || !(witness.displacement.distance > kClear) ||
        !std::isfinite(witness.room) || !(witness.room > 0.0) || !(witness.start.x != witness.end.x)) {
        return false;
    }
    return std::ranges::any_of(neighbours,
                               [&](const scene::PlacedObject* head) { return head->key == witness.notehead; });
}

// Turns an exhausted tie into a requirement, or gives nothing when widening one pair of columns
// would not apply to it. Its distance is the present one between the two columns, the value
// `resolve` starts doubling from.
std::optional<TieSpacingRequirement> admit(const pipeline::PipelineOutput& output, const score::Score& score,
                                           const style::LayoutStyle& style, const scene::PlacedObject& tie,
                                           const std::map<ObjectId, std::vector<ObjectId>>& index,
                                           const std::map<ColumnKey, std::vector<ObjectId>>& columns) {
    const auto& objects = *output.scene.objects;
    const auto ends = endpoints(objects, index, tie.id);
    if (!ends) {
        return std::nullopt;
    }
    const auto& first = objects[ends->first];
    const auto& second = objects[ends->second];
    const SourceId* a = note_of(first);
    const SourceId* b = note_of(second);
    // Both notes must lie in one measure, system and staff, because a requirement is a distance
    // between two time columns of a single measure. The range checks guard the score lookups
    // below.
    if (a == nullptr || b == nullptr || a->part != b->part || a->measure != b->measure ||
        first.owner.system != second.owner.system || first.owner.staff != second.owner.staff ||
        a->part >= score.parts.size() || a->measure >= score.parts[a->part].measures.size()) {
        return std::nullopt;
    }
    const auto& events = score.parts[a->part].measures[a->measure].events;
    // The offsets must strictly ascend: two notes at the same offset share a column, and there is
    // no distance to widen.
    if (a->event >= events.size() || b->event >= events.size() ||
        !(events[a->event].offset < events[b->event].offset)) {
        return std::nullopt;
    }
    const SystemStaffPlacement* placement = placement_of(output.staff_placements, tie.owner);
    if (placement == nullptr) {
        return std::nullopt;
    }
    const double clearance = style.tie_obstacle * placement->scale;
    bool blocked = false;
    std::vector<const scene::PlacedObject*> neighbours;
    // The tie is tested inward from each end, right from its first note and left from its second.
    // Every neighbour is collected even once one blocks, and the witness check below uses the list
    // when none does.
    for (const auto& [endpoint, direction] :
         {std::pair{&first, shape::MoveDirection::Right}, std::pair{&second, shape::MoveDirection::Left}}) {
        for (const scene::PlacedObject* head : other_voices(*endpoint, columns, objects)) {
            blocked = blocked || needs_move(tie, *head, direction, clearance);
            neighbours.push_back(head);
        }
    }
    if (!blocked && !witness_counts(output, tie, neighbours)) {
        return std::nullopt;
    }
    if (a->measure >= output.measures.size()) {
        return std::nullopt;
    }
    const LayoutMeasure& measure = output.measures[a->measure];
    const Segment* from = measure.segment_at(events[a->event].offset);
    const Segment* to = measure.segment_at(events[b->event].offset);
    if (from == nullptr || to == nullptr) {
        return std::nullopt;
    }
    return TieSpacingRequirement{
        events[a->event].offset, events[b->event].offset, to->x - from->x, tie.key, first.key, second.key};
}

/// The best layout so far: the finished pass the search began with, until a drawn pass that certifies takes its
/// place. Only the last such draft is ever finished.
class BestLayout {
  public:
    explicit BestLayout(pipeline::PipelineOutput output) : output_(std::move(output)) {}

    [[nodiscard]] pipeline::PassEvidence evidence() const {
        return draft_ ? draft_->evidence() : pipeline::evidence_of(output_);
    }
    // The finished output is emptied because `evidence` and `finish` read only the draft from here
    // on. A later draft replaces an earlier one, which is then never finished.
    void take(pipeline::DraftPass draft) {
        output_ = {};
        draft_ = std::move(draft);
    }
    // Callable only on an rvalue, since it moves the layout out and leaves the object spent.
    [[nodiscard]] pipeline::PipelineOutput finish() && {
        return draft_ ? std::move(*draft_).finish() : std::move(output_);
    }

  private:
    pipeline::PipelineOutput output_;
    std::optional<pipeline::DraftPass> draft_;
};

}  // namespace

// Keys rather than ids, so that the sets of two passes can be compared.
std::set<scene::ObjectKey> exhausted_keys(const pipeline::PassEvidence& pass) {
    std::set<scene::ObjectKey> keys;
    for (const scene::LayoutDiagnostic& diagnostic : pass.diagnostics) {
        if (const auto* exhausted = std::get_if<scene::finding::PlacementExhausted>(&diagnostic);
            exhausted != nullptr && exhausted->object < pass.objects.size()) {
            keys.insert(pass.objects[exhausted->object].key);
        }
    }
    return keys;
}

std::optional<std::pair<ObjectId, ObjectId>> endpoints(std::span<const scene::PlacedObject> objects,
                                                       const std::map<ObjectId, std::vector<ObjectId>>& index,
                                                       ObjectId tie) {
    const auto found = index.find(tie);
    if (found == index.end() || found->second.size() != 2 || tie >= objects.size()) {
        return std::nullopt;
    }
    const SourceId* own = note_of(objects[tie]);
    const SourceId* a = note_of(objects[found->second[0]]);
    const SourceId* b = note_of(objects[found->second[1]]);
    if (own == nullptr || a == nullptr || b == nullptr) {
        return std::nullopt;
    }
    const bool first_is_a = same_note(*a, *own);
    const bool first_is_b = same_note(*b, *own);
    // Exactly one end must be the note the tie names; if both or neither match, first and second
    // cannot be told apart.
    if (first_is_a == first_is_b) {
        return std::nullopt;
    }
    return first_is_a ? std::pair{found->second[0], found->second[1]} : std::pair{found->second[1], found->second[0]};
}

// Only the keys of a requirement are read here, not its distance, so the same check serves any
// width tried.
bool certified(const pipeline::PassEvidence& pass, std::span<const TieSpacingRequirement> requirements,
               const std::set<scene::ObjectKey>& baseline, double clearance) {
    const auto exhausted = exhausted_keys(pass);
    // Both sets are sorted, as `includes` needs. With a baseline of {A, B}, a pass that exhausts
    // {B} goes on and one that exhausts {B, C} fails.
    if (!std::ranges::includes(baseline, exhausted)) {
        return false;
    }
    const auto objects = pass.objects;
    const auto index = endpoint_index(pass);
    for (const TieSpacingRequirement& requirement : requirements) {
        const scene::PlacedObject* tie = nullptr;
        for (const scene::PlacedObject& object : objects) {
            if (object.key == requirement.tie) {
                // A key found twice leaves it open which tie is meant, so the pass is refused.
                if (tie != nullptr) {
                    return false;
                }
                tie = &object;
            }
        }
        // The tie itself must have found a place; being in the baseline excuses other objects, not
        // the one that is being given room.
        if (tie == nullptr || tie->object_class != ObjectClass::Tie || exhausted.contains(tie->key)) {
            return false;
        }
        const auto ends = endpoints(objects, index, tie->id);
        // The new pass must still join the tie to the notes it was admitted with.
        if (!ends || objects[ends->first].key != requirement.start_note ||
            objects[ends->second].key != requirement.end_note) {
            return false;
        }
        const SystemStaffPlacement* placement = placement_of(pass.staff_placements, tie->owner);
        if (placement == nullptr) {
            return false;
        }
        const double c = clearance * placement->scale;
        for (const scene::PlacedObject& other : objects) {
            const bool obstacle =
                other.object_class == ObjectClass::Dot || other.object_class == ObjectClass::LedgerLine ||
                (other.object_class == ObjectClass::Notehead && other.id != ends->first && other.id != ends->second);
            if (!obstacle || other.owner.system != tie->owner.system || other.owner.lane != tie->owner.lane ||
                other.owner.staff != tie->owner.staff) {
                continue;
            }
            // An obstacle fails the tie only when it calls for a move both up and down; needing
            // none in either direction is enough.
            if (needs_move(*tie, other, shape::MoveDirection::Up, c) &&
                needs_move(*tie, other, shape::MoveDirection::Down, c)) {
                return false;
            }
        }
    }
    return true;
}

pipeline::PipelineOutput resolve(pipeline::PipelineOutput output, const score::Score& score,
                                 const style::LayoutStyle& style, const Relayout& relayout) {
    const auto baseline = exhausted_keys(pipeline::evidence_of(output));
    if (baseline.empty() || !output.scene.objects) {
        return output;
    }
    // The index and the columns are built while `output` still holds the pass; it is moved into
    // `best` below and must not be read after that.
    const auto index = endpoint_index(pipeline::evidence_of(output));
    std::map<ColumnKey, std::vector<ObjectId>> columns;
    for (const scene::PlacedObject& object : *output.scene.objects) {
        if (object.object_class == ObjectClass::Notehead) {
            columns[column_of(object)].push_back(object.id);
        }
    }
    std::vector<TieSpacingRequirement> admitted;
    for (const scene::PlacedObject& object : *output.scene.objects) {
        if (object.object_class == ObjectClass::Tie && baseline.contains(object.key)) {
            if (auto requirement = admit(output, score, style, object, index, columns)) {
                admitted.push_back(*requirement);
            }
        }
    }
    // Unscaled, because `certified` multiplies it by the scale of each tie's staff.
    const double clearance = style.tie_obstacle;
    std::vector<TieSpacingRequirement> satisfied;
    std::vector<TieSpacingRequirement> imposed;
    int relayouts = 0;
    // Takes the list by value, so a trial leaves the caller's list as it was, and only a moved-in
    // list is extended for good.
    const auto with = [](std::vector<TieSpacingRequirement> list, TieSpacingRequirement r, double distance) {
        r.distance = distance;
        list.push_back(r);
        return list;
    };
    BestLayout best(std::move(output));
    for (const TieSpacingRequirement& requirement : admitted) {
        if (relayouts == kRelayoutBudget) {
            break;
        }
        double d = requirement.distance;
        // Room made for an earlier tie may have cleared this one too. It then costs no pass and
        // joins `satisfied` but not `imposed`: later drafts must keep it clear, yet no width is
        // demanded for it.
        if (certified(best.evidence(), with(satisfied, requirement, d), baseline, clearance)) {
            satisfied = with(std::move(satisfied), requirement, d);
            continue;
        }
        std::optional<double> lo;
        double hi = 0.0;
        // Doubles until a draft certifies. From a distance of 3, if 6 fails and 12 passes, the
        // bracket becomes `lo` 6 and `hi` 12.
        for (int doubling = 0; doubling < kDoublings; ++doubling) {
            if (relayouts == kRelayoutBudget || !std::isfinite(2.0 * d)) {
                break;
            }
            const double wider = 2.0 * d;
            auto attempt = relayout(with(imposed, requirement, wider));
            ++relayouts;
            // A failed relayout has still used up a pass, and ends the search for this tie.
            if (!attempt) {
                break;
            }
            if (certified(attempt->evidence(), with(satisfied, requirement, wider), baseline, clearance)) {
                best.take(std::move(*attempt));
                lo = d;
                hi = wider;
                break;
            }
            d = wider;
        }
        // No width certified, so the tie is given up: `best` and both lists stay as they were for
        // the next one.
        if (!lo) {
            continue;
        }
        // `hi` is always a certified width whose draft `best` holds, and `lo` one that did not
        // certify, so the loop may stop at any step. Between 6 and 12 it tries 9: a pass makes
        // `hi` 9, a failure makes `lo` 9.
        for (int step = 0; step < kBisections && relayouts < kRelayoutBudget; ++step) {
            const double mid = (hi + *lo) * 0.5;
            auto attempt = relayout(with(imposed, requirement, mid));
            ++relayouts;
            if (!attempt) {
                break;
            }
            if (certified(attempt->evidence(), with(satisfied, requirement, mid), baseline, clearance)) {
                best.take(std::move(*attempt));
                hi = mid;
            } else {
                lo = mid;
            }
        }
        // The width recorded is the one `best` was drawn with, so drafts for later ties start from
        // the same demands.
        satisfied = with(std::move(satisfied), requirement, hi);
        imposed = with(std::move(imposed), requirement, hi);
    }
    return std::move(best).finish();
}

}  // namespace stavel_layout::tie_spacing
