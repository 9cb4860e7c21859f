#include "stavel/layout/autoplace/scene_placement.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>
#include <vector>

#include "base/invariant.h"
#include "base/overloaded.h"
#include "stavel/layout/autoplace/pair_measure.h"
#include "stavel/layout/autoplace/twin_objects.h"

namespace stavel_layout::autoplace {

namespace {

using collision::ObjectClass;
using scene::Movement;
using scene::PlacedObject;

constexpr double kTolerance = 1e-9;
// Obstacles are filed in columns of this width, per system and lane.
constexpr double kColumnWidth = 32.0;
// Ink wider than this many columns (far wider than any page) is filed once by its column range instead, so that
// an absurd width from a file sizes no loop.
constexpr std::int64_t kMostColumnsFiled = 64;

Point centre(const shape::Bounds& box) {
    return {(box.min_x + box.max_x) / 2.0, (box.min_y + box.max_y) / 2.0};
}

std::int64_t column_of(double x) {
    const double column = std::floor(x / kColumnWidth);
    // Far-off ink is clamped, so that no column number overflows.
    return static_cast<std::int64_t>(std::clamp(column, -1e15, 1e15));
}

/// Connected components of the coupling relationships, by union–find over object ids.
class Groups {
  public:
    explicit Groups(const scene::EngravingSceneBuilder& builder) : parent_(builder.objects().size()) {
        std::iota(parent_.begin(), parent_.end(), ObjectId{0});
        const auto& objects = builder.objects();
        for (const scene::Relationship& relationship : builder.relationships()) {
            if (!scene::moves_as_one_group(relationship.kind) || relationship.first >= objects.size() ||
                relationship.second >= objects.size() ||
                objects[relationship.first].owner.system != objects[relationship.second].owner.system) {
                continue;
            }
            unite(relationship.first, relationship.second);
        }
        roots_.resize(parent_.size());
        first_member_.assign(parent_.size() + 1, 0);
        for (ObjectId id = 0; id < parent_.size(); ++id) {
            roots_[id] = find(id);
            ++first_member_[roots_[id] + 1];
        }
        std::partial_sum(first_member_.begin(), first_member_.end(), first_member_.begin());
        // Filled in ascending id order, so each group's members ascend.
        member_ids_.resize(parent_.size());
        std::vector<std::size_t> next(first_member_.begin(), first_member_.end() - 1);
        for (ObjectId id = 0; id < parent_.size(); ++id) {
            member_ids_[next[roots_[id]]++] = id;
        }
    }

    /// The ids of the object's group, ascending; the object alone when it is in none.
    [[nodiscard]] std::span<const ObjectId> members(ObjectId id) const {
        const ObjectId group = leader(id);
        return std::span<const ObjectId>(member_ids_)
            .subspan(first_member_[group], first_member_[group + 1] - first_member_[group]);
    }
    [[nodiscard]] ObjectId leader(ObjectId id) const { return roots_.at(id); }

  private:
    ObjectId find(ObjectId id) {
        while (parent_[id] != id) {
            parent_[id] = parent_[parent_[id]];
            id = parent_[id];
        }
        return id;
    }
    void unite(ObjectId a, ObjectId b) {
        a = find(a);
        b = find(b);
        if (a != b) {
            parent_[std::max(a, b)] = std::min(a, b);
        }
    }

    std::vector<ObjectId> parent_;
    std::vector<ObjectId> roots_;
    // Every group's members, one group after another in the order of their leaders: the group led by `l` is
    // `member_ids_` from `first_member_[l]` up to `first_member_[l + 1]`.
    std::vector<ObjectId> member_ids_;
    std::vector<std::size_t> first_member_;
};

/// An object filed in one cell of the placement grid: its system, lane and column.
struct FiledObject {
    std::tuple<std::uint32_t, std::uint32_t, std::int64_t> cell;
    ObjectId id = 0;
};

struct WideObstacle {
    std::int64_t first_column = 0;
    std::int64_t last_column = 0;
    ObjectId id = 0;
};

/// The objects that each object may touch: one list, object after object.
class AllowedContacts {
  public:
    AllowedContacts() = default;
    AllowedContacts(std::span<const std::pair<ObjectId, ObjectId>> pairs, std::size_t object_count)
        : starts_(object_count + 1, 0), marks_(object_count, 0) {
        // Counted per object, the counts summed into starts, then each partner written at its object's next place.
        for (const auto& [a, b] : pairs) {
            ++starts_[a + 1];
            ++starts_[b + 1];
        }
        for (std::size_t i = 0; i < object_count; ++i) {
            starts_[i + 1] += starts_[i];
        }
        std::vector<std::size_t> next(starts_.begin(), starts_.end() - 1);
        partners_.resize(starts_.back());
        for (const auto& [a, b] : pairs) {
            partners_[next[a]++] = b;
            partners_[next[b]++] = a;
        }
    }

    /// Marks the objects that `mover` may touch, for `marked_for` to tell until the next mover is marked.
    void mark(ObjectId mover) {
        ++mark_;
        for (std::size_t k = starts_[mover]; k < starts_[mover + 1]; ++k) {
            marks_[partners_[k]] = mark_;
        }
    }
    [[nodiscard]] bool marked(ObjectId id) const { return marks_[id] == mark_; }

  private:
    std::vector<std::size_t> starts_;  ///< where each object's partners begin, and the end of the last one's
    std::vector<ObjectId> partners_;
    std::vector<std::uint32_t> marks_;
    std::uint32_t mark_ = 0;
};

struct Context {
    const scene::EngravingSceneBuilder& builder;
    const collision::ClearanceRules& rules;
    AllowedContacts allowed;
    std::vector<bool> cross_staff;
    std::map<ObjectId, std::vector<ObjectId>> tuplet_members;
    TupletsByStaff tuplets;
    StaffBands bands;
    /// Per system, lane and column, the objects filed there: an entry for each object and column, sorted by cell and,
    /// within a cell, in filing order.
    std::vector<FiledObject> grid;
    /// Per system and lane, the objects too wide for the grid with their first and last columns.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<WideObstacle>> wide;
    std::vector<std::uint32_t> stamps;
    std::uint32_t stamp = 0;
    double largest = 0.0;
    /// The twins as placement began; a pile of twins moves as twins.
    std::optional<Twins> twins;
};

bool tuplet_overlaps(const Context& context, const PlacedObject& mover) {
    const auto it = context.tuplets.find(staff_key_of(mover.owner));
    if (it == context.tuplets.end()) {
        return false;
    }
    const auto& objects = context.builder.objects();
    return std::ranges::any_of(it->second, [&](ObjectId tuplet) {
        return tuplet != mover.id && objects[tuplet].shapes.clearance_shape.overlaps(mover.shapes.clearance_shape);
    });
}

bool moves_vertically(const PlacedObject& object) {
    return object.placement_values.movement == Movement::VerticalOnly ||
           object.placement_values.movement == Movement::VerticalThenHorizontal;
}

bool is_rehearsal_mark(const PlacedObject& object) {
    const scene::SourceId* source = object.key.source_id();
    return object.object_class == ObjectClass::Text && source != nullptr &&
           source->component.kind() == stavel_model::identity::ComponentKind::Rehearsal;
}

/// A rehearsal mark, metronome mark or words that placement may lift or lower: on a lead sheet they stand beyond
/// the chord symbols, which belong by their notes.
bool stands_beyond_chord_symbols(const PlacedObject& object) {
    using stavel_model::identity::ComponentKind;
    return (is_rehearsal_mark(object) || is_text_of(object, ComponentKind::Tempo) || is_words(object)) &&
           moves_vertically(object) && !object.placement_values.authored;
}

/// Whether placement leaves the pair alone whatever their shapes.
bool excused(const PlacedObject& mover, const PlacedObject& obstacle) {
    const ObjectClass m = mover.object_class;
    const ObjectClass o = obstacle.object_class;
    // Chord symbols are placed first; the texts that stand beyond them make way for them afterwards.
    if (is_chord_symbol(mover) && stands_beyond_chord_symbols(obstacle) && obstacle.owner.staff == mover.owner.staff) {
        return true;
    }
    if (m == ObjectClass::Staff) {
        if (o == ObjectClass::Staff) {
            return true;
        }
        return !staff_line_applies(mover, obstacle);
    }
    if (o == ObjectClass::Staff) {
        return !staff_line_applies(obstacle, mover);
    }
    // A dot belongs beside its notehead. Marks that placement lifts or lowers make way for it instead: pushed
    // sideways by a long text it would cross its own note into the measure before.
    if (m == ObjectClass::Dot && moves_vertically(obstacle)) {
        return true;
    }
    if (m == ObjectClass::Hairpin) {
        return o == ObjectClass::Barline || o == ObjectClass::Dynamic;
    }
    if (m == ObjectClass::Dynamic || m == ObjectClass::Barline) {
        return o == ObjectClass::Hairpin;
    }
    // Lyric rows are levelled later against the drawn ink, articulations included. An articulation kept on its
    // own side of the staff would otherwise be pushed outward past every verse, away from its note.
    if (m == ObjectClass::Articulation && o == ObjectClass::Lyric && obstacle.owner.staff == mover.owner.staff) {
        return true;
    }
    // So are figures and their extension lines: a figure moved off a verse by itself would be pushed onto or past
    // the figures stacked with it, which read in their order, and its line away from it.
    if (o == ObjectClass::Lyric && obstacle.owner.staff == mover.owner.staff &&
        (is_text_of(mover, stavel_model::identity::ComponentKind::FiguredBass) ||
         is_text_of(mover, stavel_model::identity::ComponentKind::FiguredBassExtend))) {
        return true;
    }
    // A tuplet's number belongs by its beam or notes; words, rehearsal marks and lines that placement lifts or
    // lowers stand beyond it and make way for it instead.
    if (m == ObjectClass::Tuplet && obstacle.owner.staff == mover.owner.staff) {
        if (o == ObjectClass::Lyric) {
            return true;
        }
        return (o == ObjectClass::Hairpin || o == ObjectClass::Pedal || is_words(obstacle) ||
                is_rehearsal_mark(obstacle)) &&
               moves_vertically(obstacle);
    }
    return false;
}

std::optional<RelativePlacement> side_of(const Context& context, const PlacedObject& mover,
                                         std::optional<RelativePlacement> outward) {
    const auto band = context.bands.find(staff_key_of(mover.owner));
    const double mover_y = centre(mover.shapes.clearance_shape.bounds()).y;
    if (mover.object_class == ObjectClass::Hairpin) {
        if (band == context.bands.end()) {
            return outward;
        }
        return mover_y < centre(band->second).y ? RelativePlacement::Above : RelativePlacement::Below;
    }
    if (outward || mover.object_class != ObjectClass::Tuplet) {
        return outward;
    }
    std::optional<double> reference;
    if (const auto members = context.tuplet_members.find(mover.id);
        members != context.tuplet_members.end() && !members->second.empty()) {
        double sum = 0.0;
        for (const ObjectId member : members->second) {
            sum += centre(context.builder.objects()[member].shapes.shape.bounds()).y;
        }
        reference = sum / static_cast<double>(members->second.size());
    } else if (band != context.bands.end()) {
        reference = centre(band->second).y;
    }
    if (!reference) {
        return std::nullopt;
    }
    return *reference > mover_y ? RelativePlacement::Above : RelativePlacement::Below;
}

std::vector<ObjectId> gather_obstacles(Context& context, const PlacedObject& mover) {
    const shape::Bounds& box = mover.shapes.clearance_shape.bounds();
    ++context.stamp;
    std::vector<ObjectId> found;
    const auto take = [&](ObjectId id) {
        if (context.stamps[id] != context.stamp) {
            context.stamps[id] = context.stamp;
            found.push_back(id);
        }
    };
    const std::int64_t first = column_of(box.min_x - context.largest);
    const std::int64_t last = column_of(box.max_x + context.largest);
    // Walks the filed columns of the range, not every column in it.
    const auto begin = std::ranges::lower_bound(context.grid, std::tuple{mover.owner.system, mover.owner.lane, first},
                                                {}, &FiledObject::cell);
    const auto end = std::ranges::upper_bound(context.grid, std::tuple{mover.owner.system, mover.owner.lane, last}, {},
                                              &FiledObject::cell);
    for (auto it = begin; it < end; ++it) {
        take(it->id);
    }
    if (const auto wide = context.wide.find({mover.owner.system, mover.owner.lane}); wide != context.wide.end()) {
        for (const WideObstacle& obstacle : wide->second) {
            if (obstacle.first_column <= last && first <= obstacle.last_column) {
                take(obstacle.id);
            }
        }
    }
    std::ranges::sort(found);
    return found;
}

/// The context of placement. The objects of a system that `memory` places as the pass before did are no obstacle
/// but to their own system's, so they and their allowed contacts are not filed.
Context build_context(const scene::EngravingSceneBuilder& builder, const collision::ClearanceRules& rules,
                      const PlacementMemory* memory) {
    Context context{builder, rules, {}, {}, {}, {}, staff_bands(builder), {}, {}, {}, 0, largest_clearance(rules)};
    const auto& objects = builder.objects();
    const auto repeated = [&](ObjectId id) {
        return memory != nullptr && id < objects.size() && memory->repeats(objects[id].owner.system);
    };
    std::vector<std::pair<ObjectId, ObjectId>> allowed;
    allowed.reserve(builder.contact_allowances().size());
    for (const scene::ContactAllowance& allowance : builder.contact_allowances()) {
        if (repeated(allowance.first) || repeated(allowance.second) || allowance.first >= objects.size() ||
            allowance.second >= objects.size()) {
            continue;
        }
        allowed.emplace_back(allowance.first, allowance.second);
    }
    context.allowed = AllowedContacts(allowed, objects.size());
    context.cross_staff.assign(objects.size(), false);
    for (const scene::Relationship& relationship : builder.relationships()) {
        if (relationship.first >= objects.size() || relationship.second >= objects.size()) {
            continue;
        }
        const PlacedObject& a = objects[relationship.first];
        const PlacedObject& b = objects[relationship.second];
        if (a.owner.system == b.owner.system && a.owner.lane == b.owner.lane && a.owner.staff != b.owner.staff) {
            context.cross_staff[a.id] = true;
            context.cross_staff[b.id] = true;
        }
        if (relationship.kind == scene::RelationshipKind::TupletMember) {
            if (a.object_class == ObjectClass::Tuplet) {
                context.tuplet_members[a.id].push_back(b.id);
            } else if (b.object_class == ObjectClass::Tuplet) {
                context.tuplet_members[b.id].push_back(a.id);
            }
        }
    }
    for (const PlacedObject& object : objects) {
        if (object.object_class == ObjectClass::Tuplet) {
            context.tuplets[staff_key_of(object.owner)].push_back(object.id);
        }
        if (repeated(object.id)) {
            continue;
        }
        const shape::Bounds& box = object.shapes.clearance_shape.bounds();
        const double pad = context.largest + object.placement_values.max_horizontal_travel;
        const std::int64_t first = column_of(box.min_x - pad);
        const std::int64_t last = column_of(box.max_x + pad);
        if (last - first >= kMostColumnsFiled) {
            context.wide[{object.owner.system, object.owner.lane}].push_back(WideObstacle{first, last, object.id});
            continue;
        }
        for (std::int64_t column = first; column <= last; ++column) {
            context.grid.push_back({{object.owner.system, object.owner.lane, column}, object.id});
        }
    }
    std::ranges::stable_sort(context.grid, {}, &FiledObject::cell);
    context.stamps.assign(objects.size(), 0);
    context.twins.emplace(objects);
    return context;
}

struct Needed {
    const PlacedObject* obstacle;
    DirectionalDisplacement found;
};

/// The directions of a question as one number, two bits a direction under a leading 1.
std::uint32_t directions_code(std::span<const RelativePlacement> directions) {
    std::uint32_t code = 1;
    for (const RelativePlacement direction : directions) {
        code = code * 4 + static_cast<std::uint32_t>(direction);
    }
    return code;
}

/// A metronome mark, a rehearsal mark or a chord symbol: a text that stands on one side of its staff.
bool keeps_its_side(const PlacedObject& object) {
    const scene::SourceId* source = object.key.source_id();
    if (object.object_class != ObjectClass::Text || source == nullptr) {
        return false;
    }
    const auto kind = source->component.kind();
    return kind == stavel_model::identity::ComponentKind::Tempo ||
           kind == stavel_model::identity::ComponentKind::Rehearsal ||
           kind == stavel_model::identity::ComponentKind::Harmony;
}

}  // namespace

std::optional<PlacedObject> coupled_object(const scene::EngravingSceneBuilder& builder,
                                           std::span<const ObjectId> members) {
    const auto& objects = builder.objects();
    if (members.empty() || members.front() >= objects.size()) {
        return std::nullopt;
    }
    PlacedObject coupled = objects[members.front()];
    if (members.size() == 1) {
        return coupled;
    }
    std::vector<const shape::EngravingShape*> paint;
    std::vector<const shape::EngravingShape*> clearance;
    for (const ObjectId id : members) {
        if (id >= objects.size()) {
            return std::nullopt;
        }
        paint.push_back(&objects[id].shapes.shape);
        clearance.push_back(&objects[id].shapes.clearance_shape);
    }
    auto shape = shape::EngravingShape::combined_shapes(paint);
    auto clearance_shape = shape::EngravingShape::combined_shapes(clearance);
    if (!shape || !clearance_shape) {
        return std::nullopt;
    }
    coupled.shapes = {std::move(*shape), std::move(*clearance_shape)};
    return coupled;
}

void intended_directions(const PlacedObject& mover, const PlacedObject& obstacle,
                         std::vector<RelativePlacement>& directions) {
    const Point m = centre(mover.shapes.clearance_shape.bounds());
    const Point o = centre(obstacle.shapes.clearance_shape.bounds());
    RelativePlacement horizontal = o.x < m.x ? RelativePlacement::Right : RelativePlacement::Left;
    if (mover.object_class == ObjectClass::Arpeggio) {
        horizontal = RelativePlacement::Left;
    }
    const RelativePlacement vertical = o.y < m.y ? RelativePlacement::Below : RelativePlacement::Above;
    directions.clear();
    switch (mover.placement_values.movement) {
        case Movement::Fixed:
            return;
        case Movement::HorizontalOnly:
            directions.push_back(horizontal);
            return;
        case Movement::VerticalOnly:
            directions.push_back(vertical);
            return;
        case Movement::VerticalThenHorizontal:
            directions.assign({vertical, horizontal});
            return;
    }
}

/// Whether the object is a stem or a flag.
bool is_stem_or_flag(const PlacedObject& object) {
    if (object.object_class == ObjectClass::Stem) {
        return true;
    }
    const auto* source = object.key.source_id();
    return source != nullptr && source->component.kind() == stavel_model::identity::ComponentKind::Flag;
}

/// An articulation stack is set outward from its note, on one side of the staff. Pushed towards the middle by a
/// stem or flag (a fermata above a high stem-up note), it would land on the notehead it belongs to, which placement
/// lets it touch; so it clears stems and flags on its own side only. Other ink (a lyric under a mark below the
/// staff) it clears by the nearer way, as every mover does.
void keep_articulation_side(const Context& context, const PlacedObject& mover, const PlacedObject& obstacle,
                            std::vector<RelativePlacement>& directions) {
    if (mover.object_class != ObjectClass::Articulation || !is_stem_or_flag(obstacle)) {
        return;
    }
    const auto band = context.bands.find(staff_key_of(mover.owner));
    if (band == context.bands.end()) {
        return;
    }
    const RelativePlacement outward = centre(mover.shapes.clearance_shape.bounds()).y < centre(band->second).y
                                          ? RelativePlacement::Above
                                          : RelativePlacement::Below;
    for (RelativePlacement& direction : directions) {
        if (is_vertical(direction)) {
            direction = outward;
        }
    }
}

std::optional<RelativePlacement> direction_annotation_outward_direction(const scene::EngravingSceneBuilder& builder,
                                                                        const TupletsByStaff& tuplets,
                                                                        const PlacedObject& mover,
                                                                        std::span<const ObjectId> members,
                                                                        const StaffBands& bands) {
    const auto& above = builder.annotation_above();
    const auto side = [](bool is_above) { return is_above ? RelativePlacement::Above : RelativePlacement::Below; };
    if (is_words(mover)) {
        if (const auto it = above.find(mover.id); it != above.end()) {
            return side(it->second);
        }
    }
    // A metronome mark, rehearsal mark or chord symbol keeps to its side of the staff: with no side of its own it
    // could be pushed up off a note and back down by a text above it until its moves run out, ending on the note.
    if (keeps_its_side(mover)) {
        if (const auto band = bands.find(staff_key_of(mover.owner)); band != bands.end()) {
            return side(centre(mover.shapes.clearance_shape.bounds()).y < centre(band->second).y);
        }
    }
    std::optional<bool> agreed;
    bool conflict = false;
    bool words_member = false;
    for (const ObjectId id : members) {
        const auto it = above.find(id);
        if (it == above.end()) {
            continue;
        }
        if (id < builder.objects().size() && is_words(builder.objects()[id])) {
            words_member = true;
        }
        if (agreed && *agreed != it->second) {
            conflict = true;
        }
        agreed = it->second;
    }
    if (words_member && agreed && !conflict) {
        return side(*agreed);
    }
    if (mover.object_class != ObjectClass::Hairpin && mover.object_class != ObjectClass::Pedal && !is_words(mover)) {
        return std::nullopt;
    }
    const auto staff_tuplets = tuplets.find(staff_key_of(mover.owner));
    const auto band = bands.find(staff_key_of(mover.owner));
    if (staff_tuplets == tuplets.end() || band == bands.end()) {
        return std::nullopt;
    }
    const bool under_bracket = std::ranges::any_of(staff_tuplets->second, [&](ObjectId tuplet) {
        return tuplet < builder.objects().size() &&
               builder.objects()[tuplet].shapes.clearance_shape.overlaps(mover.shapes.clearance_shape);
    });
    if (!under_bracket) {
        return std::nullopt;
    }
    return centre(mover.shapes.clearance_shape.bounds()).y >= centre(band->second).y ? RelativePlacement::Below
                                                                                     : RelativePlacement::Above;
}

namespace {

/// What placement does to the scene, noted for the next pass when there is a memory.
class PlacementSteps {
  public:
    PlacementSteps(scene::EngravingSceneBuilder& builder, PlacementMemory* memory)
        : builder_(builder), memory_(memory) {}

    void move(ObjectId leader, std::span<const ObjectId> members, double dx, double dy) {
        for (const ObjectId member : members) {
            base::invariant(builder_.translate_object(member, dx, dy), "finite automatic-placement translation");
        }
        note(leader, PlacementMove{dx, dy});
    }
    void record(ObjectId leader, collision::CollisionRecord record) {
        note(leader, record);
        records_.push_back(std::move(record));
    }
    void spent(ObjectId leader, std::uint16_t moves) {
        builder_.push_diagnostic(scene::finding::PlacementExhausted{leader, moves});
        note(leader, PlacementSpent{moves});
    }
    /// Does again, in order, what the pass before did for the group.
    void repeat(ObjectId leader, std::span<const ObjectId> members, std::span<const PlacementStep> steps) {
        for (const PlacementStep& step : steps) {
            std::visit(base::overloaded{
                           [&](const PlacementMove& m) { move(leader, members, m.dx, m.dy); },
                           [&](const collision::CollisionRecord& r) { record(leader, r); },
                           [&](const PlacementSpent& s) { spent(leader, s.moves); },
                       },
                       step);
        }
    }
    [[nodiscard]] std::vector<collision::CollisionRecord> take_records() { return std::move(records_); }

  private:
    void note(ObjectId leader, const PlacementStep& step) {
        if (memory_ != nullptr) {
            memory_->note(leader, step);
        }
    }

    scene::EngravingSceneBuilder& builder_;
    PlacementMemory* memory_;
    std::vector<collision::CollisionRecord> records_;
};

}  // namespace

namespace {

/// The leaders of the groups and the objects alone, in id order, chord symbols first: a chord symbol belongs by its
/// note, so it is placed before the rehearsal marks, metronome marks and words at its height, which then stack
/// beyond it. Placed after them, it was pushed over every one of them, far from its note.
std::vector<ObjectId> placement_order(const scene::EngravingSceneBuilder& builder, const Groups& groups) {
    std::vector<ObjectId> order;
    for (ObjectId id = 0; id < builder.objects().size(); ++id) {
        if (groups.leader(id) == id) {
            order.push_back(id);
        }
    }
    std::ranges::stable_partition(order, [&](ObjectId id) { return is_chord_symbol(builder.objects()[id]); });
    return order;
}

/// Where a text's baseline stands: the y of its reference anchor.
std::optional<double> baseline_of(const PlacedObject& text) {
    if (text.attachments) {
        for (const scene::Attachment& anchor : *text.attachments) {
            if (anchor.role == scene::AnchorRole::Reference) {
                return anchor.point.y;
            }
        }
    }
    return std::nullopt;
}

/// Sets the chord symbols over each staff of a system on one baseline, the highest that placement gave any of them:
/// each rose alone to clear the stems and beams of its own notes, so a row over up-stems and down-stems bounced,
/// where a player reads the chords of a line along one line. A symbol with a written position, one in a group, one
/// stacked with another and one of a system placed as the pass before placed it (whose moves are repeated) keep
/// their place.
void level_chord_symbols(const scene::EngravingSceneBuilder& builder, const Context& context, const Groups& groups,
                         std::span<const ObjectId> chord_symbols, const PlacementMemory* memory,
                         PlacementSteps& steps) {
    std::map<StaffKey, std::vector<std::pair<ObjectId, double>>> rows;
    for (const ObjectId id : chord_symbols) {
        const PlacedObject& symbol = builder.objects()[id];
        if (groups.members(id).size() != 1 || !moves_vertically(symbol) || symbol.placement_values.authored ||
            (memory != nullptr && memory->repeats(symbol.owner.system))) {
            continue;
        }
        const auto band = context.bands.find(staff_key_of(symbol.owner));
        const auto baseline = baseline_of(symbol);
        if (band == context.bands.end() || !baseline ||
            !(symbol.shapes.clearance_shape.bounds().max_y <= band->second.min_y)) {
            continue;
        }
        rows[staff_key_of(symbol.owner)].emplace_back(id, *baseline);
    }
    for (auto& [staff, row] : rows) {
        // Symbols that share their width with another, such as two chords over one note, were stacked: they keep
        // their places.
        const auto shares_width = [&](ObjectId id) {
            const shape::Bounds& box = builder.objects()[id].shapes.clearance_shape.bounds();
            return std::ranges::any_of(row, [&](const auto& other) {
                const shape::Bounds& next = builder.objects()[other.first].shapes.clearance_shape.bounds();
                return other.first != id && next.min_x < box.max_x && box.min_x < next.max_x;
            });
        };
        std::vector<std::pair<ObjectId, double>> alone;
        for (const auto& entry : row) {
            if (!shares_width(entry.first)) {
                alone.push_back(entry);
            }
        }
        if (alone.empty()) {
            continue;
        }
        const double line = std::ranges::min(alone, {}, &std::pair<ObjectId, double>::second).second;
        for (const auto& [id, baseline] : alone) {
            if (baseline - line > kTolerance) {
                steps.move(id, groups.members(id), 0.0, line - baseline);
            }
        }
    }
}

}  // namespace

std::vector<collision::CollisionRecord> place_scene_objects(scene::EngravingSceneBuilder& builder,
                                                            const collision::ClearanceRules& rules,
                                                            const style::LayoutStyle& style, PlacementMemory* memory) {
    const std::uint16_t move_limit = style.solver_limits.moves_per_object;
    if (memory != nullptr) {
        memory->open(builder, rules, move_limit);
    }
    const Groups groups(builder);
    Context context = build_context(builder, rules, memory);
    PlacementSteps steps(builder, memory);

    const auto place = [&](const ObjectId candidate) {
        const std::span<const ObjectId> members = groups.members(candidate);
        // A group moves only within its own system, so its system's members are all it reads.
        if (memory != nullptr && memory->repeats(builder.objects()[candidate].owner.system)) {
            steps.repeat(candidate, members, memory->steps_before(candidate));
            return;
        }
        // Most objects are fixed ink, and an object alone is coupled as itself.
        if (members.size() == 1 && builder.objects()[candidate].placement_values.movement == Movement::Fixed) {
            return;
        }
        auto coupled = coupled_object(builder, members);
        base::invariant(coupled.has_value(), "valid coupled placement group");
        if (coupled->placement_values.movement == Movement::Fixed) {
            return;
        }
        if (coupled->placement_values.authored) {
            const bool may_move = coupled->object_class == ObjectClass::Hairpin ||
                                  coupled->object_class == ObjectClass::Pedal || is_words(*coupled);
            if (!may_move || !tuplet_overlaps(context, *coupled)) {
                return;
            }
        }
        if (move_limit == 0) {
            steps.spent(candidate, 0);
            return;
        }
        const auto outward =
            direction_annotation_outward_direction(builder, context.tuplets, *coupled, members, context.bands);
        context.allowed.mark(candidate);
        std::uint16_t moves = 0;
        double tx = 0.0;
        double ty = 0.0;
        while (true) {
            coupled = coupled_object(builder, members);
            base::invariant(coupled.has_value(), "valid coupled placement group");
            const PlacedObject& mover = *coupled;
            const auto side = side_of(context, mover, outward);
            TwinAnswers<std::uint32_t, std::optional<DirectionalDisplacement>> answers(*context.twins);
            std::optional<Needed> needed;
            std::vector<RelativePlacement> directions;
            for (const ObjectId id : gather_obstacles(context, mover)) {
                const PlacedObject& obstacle = builder.objects()[id];
                const auto displacement = [&](std::span<const RelativePlacement> towards) {
                    return answers.answer(obstacle, directions_code(towards), [&] {
                        return minimum_directional_displacement(mover, obstacle, rules, towards);
                    });
                };
                if (std::ranges::binary_search(members, id) || context.allowed.marked(id) || excused(mover, obstacle)) {
                    continue;
                }
                const bool related_across = context.cross_staff[id] || context.cross_staff[mover.id];
                if (obstacle.owner.staff != mover.owner.staff && !related_across) {
                    if (side) {
                        continue;
                    }
                    intended_directions(mover, obstacle, directions);
                    for (RelativePlacement& direction : directions) {
                        if (is_vertical(direction)) {
                            direction = obstacle.owner.staff <= mover.owner.staff ? RelativePlacement::Below
                                                                                  : RelativePlacement::Above;
                        }
                    }
                } else if (!side) {
                    intended_directions(mover, obstacle, directions);
                    keep_articulation_side(context, mover, obstacle, directions);
                } else {
                    intended_directions(mover, obstacle, directions);
                    if (!displacement(directions)) {
                        continue;
                    }
                    directions.assign(1, *side);
                }
                const auto found = displacement(directions);
                if (!found) {
                    continue;
                }
                const double distance = found->displacement.distance;
                if (!needed || distance > needed->found.displacement.distance + kTolerance ||
                    (std::abs(distance - needed->found.displacement.distance) <= kTolerance &&
                     id < needed->obstacle->id)) {
                    needed = Needed{&obstacle, *found};
                }
            }
            if (!needed) {
                break;
            }
            const double d = needed->found.displacement.distance;
            double dx = 0.0;
            double dy = 0.0;
            switch (needed->found.direction) {
                case RelativePlacement::Left:
                    dx = -d;
                    break;
                case RelativePlacement::Right:
                    dx = d;
                    break;
                case RelativePlacement::Above:
                    dy = -d;
                    break;
                case RelativePlacement::Below:
                    dy = d;
                    break;
            }
            if (std::abs(tx + dx) > mover.placement_values.max_horizontal_travel + kTolerance ||
                std::abs(ty + dy) > mover.placement_values.max_vertical_travel + kTolerance) {
                steps.record(candidate,
                             collision_record(mover, *needed->obstacle, rules, needed->found, collision::Unresolved{}));
                break;
            }
            const PlacedObject obstacle = *needed->obstacle;
            const DirectionalDisplacement found = needed->found;
            tx += dx;
            ty += dy;
            ++moves;
            steps.move(candidate, members, dx, dy);
            steps.record(candidate, collision_record(mover, obstacle, rules, found, collision::Moved{{dx, dy}}));
            if (moves == move_limit) {
                steps.spent(candidate, moves);
                break;
            }
        }
    };
    const std::vector<ObjectId> order = placement_order(builder, groups);
    const auto others =
        std::ranges::find_if_not(order, [&](ObjectId id) { return is_chord_symbol(builder.objects()[id]); });
    const std::span<const ObjectId> chord_symbols(order.begin(), others);
    std::ranges::for_each(chord_symbols, place);
    level_chord_symbols(builder, context, groups, chord_symbols, memory, steps);
    std::for_each(others, order.end(), place);
    if (memory != nullptr) {
        memory->close();
    }
    return steps.take_records();
}

}  // namespace stavel_layout::autoplace
