/*
 * Works from staff placements that already exist: it tells where each staff shows and fits the
 * scene's ink and lanes to those placements. PlacementIndex sorts the placement and visibility
 * lists by key, and the span and scaling functions look staves up through it. An index points into
 * the caller's placements, so that list must stay alive and unmoved while the index is used.
 * finalize_lane_extents measures the ink as it finds it, so scaling done after it would not count
 * towards the lanes. It shifts objects, collision records and placements by the same amount per
 * lane, which keeps the three in step.
 */
#include "stavel/layout/pages/staff_visibility.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "base/stable_sort.h"
#include "stavel/layout/autoplace/scene_skylines.h"
#include "stavel/layout/pages/lane_strips.h"
#include "stavel/layout/placement/lane_stacking.h"
#include "stavel/layout/scene/relationship_kind.h"

namespace stavel_layout::pages {

namespace {

/// Where a running lowest or highest edge starts, before any staff is met.
constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// Tolerance for two tests: a scale this close to 1 and a lane shift this close to 0 both leave the
// object untouched.
constexpr double kNoScaleChange = 1e-12;
// Stands in for the staff height where a lane has offsets but no placement to read a height from.
constexpr double kUnplacedStaffHeight = 4.0;

// Turns the zero-based staff index of a placement into the one-based number that profiles and
// content are asked with. Index 255 stays 255, since adding one would wrap to 0 in eight bits; 0
// gives 1 and 254 gives 255.
std::uint8_t staff_number(std::uint8_t staff_index) {
    return staff_index == 255 ? 255 : static_cast<std::uint8_t>(staff_index + 1);
}

/// Sorts (key, value) entries by key and keeps the first entry of each key, as a map that takes each key once does.
template <class Entry>
void keep_first_of_each_key(std::vector<Entry>& entries) {
    // The sort must be stable: unique keeps the front entry of each run, and stability is what
    // makes that the earliest one in list order.
    base::stable_sort(entries, std::ranges::less{}, &Entry::first);
    const auto repeated = std::ranges::unique(entries, std::ranges::equal_to{}, &Entry::first);
    entries.erase(repeated.begin(), repeated.end());
}

/// The value of `key` in entries kept by `keep_first_of_each_key`; none when the key is absent.
template <class Entry, class Key>
const auto* value_of(const std::vector<Entry>& entries, const Key& key) {
    // lower_bound stops at the first key not below the wanted one, which may be a larger key or
    // the end, so both are ruled out before the value is handed out. The pointer lasts until the
    // list is changed.
    const auto it = std::ranges::lower_bound(entries, key, std::ranges::less{}, &Entry::first);
    return it != entries.end() && it->first == key ? &it->second : nullptr;
}

// Goes by the key because group symbols are inserted with the general class Other, which does not
// tell them apart. An object without a synthetic key counts as ink of a single staff.
bool is_multi_staff_symbol(const scene::PlacedObject& object) {
    const auto* ref = object.key.synthetic_ref();
    return ref != nullptr &&
           (ref->kind == scene::SyntheticKind::GroupSymbol || ref->kind == scene::SyntheticKind::GroupBarline);
}

/// The x an object scales about: its reference anchor, else the middle of its box.
double scaling_anchor_x(const scene::PlacedObject& object) {
    if (object.attachments) {
        for (const scene::Attachment& a : *object.attachments) {
            // The first reference anchor in the list decides; a box from x 2 to 6 without such an
            // anchor scales about 4.
            if (a.role == scene::AnchorRole::Reference) {
                return a.point.x;
            }
        }
    }
    return 0.5 * (object.shapes.shape.bounds().min_x + object.shapes.shape.bounds().max_x);
}

}  // namespace

// Repeated staves are dropped from the staff list but kept in the lane lists. A staff placed twice
// is therefore found once by `find` and met twice in `of_lane`.
PlacementIndex::PlacementIndex(std::span<const SystemStaffPlacement> placements,
                               std::span<const StaffMeasureVisibility> visibilities)
    : placements_(placements) {
    std::vector<std::pair<LaneKey, const SystemStaffPlacement*>> lanes;
    lanes.reserve(placements.size());
    by_staff_.reserve(placements.size());
    for (const SystemStaffPlacement& p : placements) {
        by_staff_.emplace_back(StaffKey{p.system, p.lane, p.staff}, &p);
        lanes.emplace_back(LaneKey{p.system, p.lane}, &p);
    }
    keep_first_of_each_key(by_staff_);
    // Compares the lane key alone, so the placements of one lane stay in list order, which
    // `first_of_lane` and `of_lane` promise.
    base::stable_sort(lanes, std::ranges::less{}, &std::pair<LaneKey, const SystemStaffPlacement*>::first);
    lane_keys_.reserve(lanes.size());
    lane_placements_.reserve(lanes.size());
    // Splits the pairs into two lists with matching positions, so that a range found among the
    // keys is also the range of the pointers and can be returned as a span without copying.
    for (const auto& [key, placement] : lanes) {
        lane_keys_.push_back(key);
        lane_placements_.push_back(placement);
    }
    measure_visible_.reserve(visibilities.size());
    for (const StaffMeasureVisibility& v : visibilities) {
        measure_visible_.emplace_back(MeasureKey{v.system, v.lane, v.staff, v.measure}, v.visible);
    }
    keep_first_of_each_key(measure_visible_);
}

const SystemStaffPlacement* PlacementIndex::find(std::uint32_t system, std::uint32_t lane, std::uint8_t staff) const {
    const auto* found = value_of(by_staff_, StaffKey{system, lane, staff});
    // The index stores pointers, so the lookup yields a pointer to a pointer, which is null when
    // the staff has no placement.
    return found == nullptr ? nullptr : *found;
}

const SystemStaffPlacement* PlacementIndex::first_of_lane(std::uint32_t system, std::uint32_t lane) const {
    const auto placements = of_lane(system, lane);
    return placements.empty() ? nullptr : placements.front();
}

std::span<const SystemStaffPlacement* const> PlacementIndex::of_lane(std::uint32_t system, std::uint32_t lane) const {
    // With keys (0,0), (0,0), (0,1), asking for (0,0) gives positions 0 to 2, hence a span of two.
    // An absent key gives an empty range and an empty span.
    const auto [first, last] = std::ranges::equal_range(lane_keys_, LaneKey{system, lane});
    return std::span(lane_placements_)
        .subspan(static_cast<std::size_t>(first - lane_keys_.begin()), static_cast<std::size_t>(last - first));
}

bool PlacementIndex::shown_in_measure(std::uint32_t system, std::uint32_t lane, std::uint8_t staff,
                                      std::uint32_t measure) const {
    const bool* visible = value_of(measure_visible_, MeasureKey{system, lane, staff, measure});
    // No record means shown, so an index built with an empty visibility list hides nothing by
    // measure.
    return visible == nullptr || *visible;
}

std::vector<StaffMeasureVisibility> staff_measure_visibilities(const stavel_model::score::Score& score,
                                                               std::span<const LayoutSystem> systems,
                                                               std::span<const SystemStaffPlacement> placements,
                                                               const prepare::StaffProfiles& profiles,
                                                               const StaffContentIndex& content,
                                                               bool cutaway_empty_staves) {
    std::vector<StaffMeasureVisibility> out;
    for (const SystemStaffPlacement& p : placements) {
        // Placements outside the score's parts or the system list are passed over, as both are
        // used as indices below. They get no record and so count as shown in a PlacementIndex.
        if (p.lane >= score.parts.size() || p.system >= systems.size()) {
            continue;
        }
        const LayoutSystem& system = systems[p.system];
        const std::uint8_t number = staff_number(p.staff);
        // The end measure is excluded: a system from 4 to 7 gives records for 4, 5 and 6. Hidden
        // measures get a record too, because a missing one would read as shown.
        for (std::uint32_t m = system.first_measure; m < system.end_measure; ++m) {
            const bool printed = profiles.staff_profile_at(p.lane, number, m).visible;
            bool visible = p.visible && printed;
            // Cutting away can only hide more: content never brings back a staff that its
            // placement or its profile hides.
            if (cutaway_empty_staves) {
                visible = visible && content.has_content(p.lane, m, number);
            }
            out.push_back({p.system, p.lane, m, p.staff, visible});
        }
    }
    return out;
}

std::vector<const SystemStaffPlacement*> visible_staff_placements(const PlacementIndex& index, std::uint32_t system,
                                                                  std::uint32_t lane,
                                                                  std::optional<std::uint32_t> measure) {
    std::vector<const SystemStaffPlacement*> out;
    for (const SystemStaffPlacement* p : index.of_lane(system, lane)) {
        if (!p->visible || !p->spaced) {
            continue;
        }
        // Without a measure this test is skipped, so a staff cut away in some measures still
        // counts for the system as a whole.
        if (measure && !index.shown_in_measure(system, lane, p->staff, *measure)) {
            continue;
        }
        out.push_back(p);
    }
    // The span search compares neighbours, and callers take the front and back as the lowest and
    // highest staff number, so list order is not enough.
    base::stable_sort(out, {}, &SystemStaffPlacement::staff);
    return out;
}

std::vector<VisibleStaffSpan> visible_staff_spans(const PlacementIndex& index, std::uint32_t system, std::uint32_t lane,
                                                  std::uint32_t measure, std::size_t staff_count,
                                                  std::span<const lanes::LayoutLane> lanes) {
    std::vector<VisibleStaffSpan> spans;
    // Holds the hidden staves as well, which are needed below to tell whether one of them parts
    // two visible neighbours.
    const auto all = index.of_lane(system, lane);
    if (all.empty()) {
        if (lane >= lanes.size()) {
            return spans;
        }
        const lanes::LayoutLane& l = lanes[lane];
        for (std::size_t j = 0; j < staff_count && j < l.staff_offsets.size() && j <= 255; ++j) {
            // Staff offsets share the lane's coordinates, so taking off the lane's top makes them
            // lane-relative: top 10 and offset 18 give a span from 8 to 12. The limit of 255 keeps
            // the narrowing cast from wrapping.
            const double top = l.staff_offsets[j] - l.top;
            const auto staff = static_cast<std::uint8_t>(j);
            spans.push_back({top, top + kUnplacedStaffHeight, staff, staff});
        }
        return spans;
    }
    const auto visible = visible_staff_placements(index, system, lane, measure);
    for (const SystemStaffPlacement* p : visible) {
        // Either lengthens the last span or starts a new one. With staves 0, 1 and 2 and staff 1
        // hidden, the spans are 0 and 2 if staff 1 takes room, and a single span from 0 to 2 if it
        // does not.
        if (!spans.empty()) {
            VisibleStaffSpan& open = spans.back();
            // A staff between the two that takes room, drawn or not, breaks the barline.
            const bool split = std::ranges::any_of(all, [&](const SystemStaffPlacement* other) {
                return other->spaced && other->staff > open.last_staff && other->staff < p->staff;
            });
            if (!split) {
                open.last_staff = p->staff;
                open.bottom = p->staff_lane_y + p->staff_height;
                continue;
            }
        }
        spans.push_back({p->staff_lane_y, p->staff_lane_y + p->staff_height, p->staff, p->staff});
    }
    return spans;
}

void scale_system_staff_scene(scene::EngravingSceneBuilder& builder, const PlacementIndex& index,
                              std::size_t first_object) {
    // The second object of a word continuation is scaled in height alone. These relationships must
    // already be in the builder when the scaling runs.
    std::set<ObjectId> keep_width;
    for (const scene::Relationship& r : builder.relationships()) {
        if (r.kind == scene::RelationshipKind::WordContinuation) {
            keep_width.insert(r.second);
        }
    }
    const std::size_t count = builder.objects().size();
    for (std::size_t i = first_object; i < count; ++i) {
        // Read in place: the object is not read again once it is transformed.
        const scene::PlacedObject& object = builder.objects()[i];
        using collision::ObjectClass;
        if (object.object_class == ObjectClass::Barline || object.object_class == ObjectClass::Tie ||
            object.object_class == ObjectClass::Slur || is_multi_staff_symbol(object)) {
            continue;
        }
        const SystemStaffPlacement* p = index.find(object.owner.system, object.owner.lane, object.owner.staff);
        if (p == nullptr) {
            continue;
        }
        const double s = p->scale;
        if (std::abs(s - 1.0) <= kNoScaleChange) {
            continue;
        }
        // For these the x factor stays 1, so their ends remain at the x positions they already
        // reach while their height follows the staff.
        const bool horizontal_mark =
            object.object_class == ObjectClass::Staff || object.object_class == ObjectClass::Beam ||
            object.object_class == ObjectClass::Tuplet || object.object_class == ObjectClass::Hairpin ||
            object.object_class == ObjectClass::Pedal;
        // The lyric scene draws lyrics at their staff's size across, each line between its syllables as drawn.
        const bool narrowed = object.object_class == ObjectClass::Lyric;
        const double sx = keep_width.contains(object.id) || horizontal_mark || narrowed ? 1.0 : s;
        const double ax = scaling_anchor_x(object);
        const double ay = p->staff_lane_y;
        // The offsets hold the anchor still, since s * a + a * (1 - s) is a. With scale 0.75 and a
        // staff top at 8, a point at 12 moves to 9 + 2 = 11: four below the top becomes three.
        // With sx 1 the x offset is 0.
        const shape::ShapeTransform transform{sx, 0.0, 0.0, s, ax * (1.0 - sx), ay * (1.0 - s)};
        builder.transform_object(object.id, transform, sx, s);
    }
}

double finalize_lane_extents(scene::EngravingSceneBuilder& builder, std::vector<lanes::LayoutLane>& lanes,
                             std::vector<lanes::LayoutPartGroup>& part_groups,
                             std::vector<collision::CollisionRecord>& collisions,
                             const stavel_model::score::Score& score, const style::LayoutStyle& style,
                             double group_origin_x, const metrics::EngravingMetrics& metrics,
                             std::vector<SystemStaffPlacement>& placements, bool restack_lanes_on_ink) {
    // Restacking changes the lanes and the ink, so the part groups and skylines that derive from
    // them are renewed before anything is measured.
    if (restack_lanes_on_ink) {
        strip::stack_lanes_on_ink(builder, score, lanes, collisions, placements);
        part_groups = lanes::layout_part_groups(score, lanes, style, metrics, group_origin_x);
        autoplace::rebuild_scene_skylines(builder);
    }
    // The loop below overwrites the lanes while it still needs the old top of the next lane and
    // the old bottom of this one, hence the copy.
    const std::vector<lanes::LayoutLane> before = lanes;
    const std::size_t n = lanes.size();
    std::vector<double> above(n, 0.0);
    std::vector<double> below(n, 0.0);
    {
        const PlacementIndex index(placements, {});
        // Starting from 0 and the lane's own height means that ink inside the lane changes nothing
        // and that a lane never shrinks.
        std::vector<double> lo(n, 0.0);
        std::vector<double> hi(n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            hi[i] = before[i].bottom - before[i].top;
        }
        for (const scene::PlacedObject& object : builder.objects()) {
            const std::size_t lane = object.owner.lane;
            // Such a symbol reaches through other lanes, and counting it would stretch its owner's
            // lane by their height.
            if (lane >= n || is_multi_staff_symbol(object)) {
                continue;
            }
            // Ink of a hidden staff claims no room, while an object whose staff has no placement
            // is still measured.
            if (const SystemStaffPlacement* p = index.find(object.owner.system, object.owner.lane, object.owner.staff);
                p != nullptr && !p->visible) {
                continue;
            }
            const shape::Bounds& b = object.shapes.shape.bounds();
            lo[lane] = std::min(lo[lane], b.min_y);
            hi[lane] = std::max(hi[lane], b.max_y);
        }
        for (std::size_t i = 0; i < n; ++i) {
            // A lane of height 4 with ink from -1.5 to 5 gets 1.5 above and 1 below.
            const double h = before[i].bottom - before[i].top;
            above[i] = std::max(-lo[i], 0.0);
            below[i] = std::max(hi[i] - h, 0.0);
        }
    }
    if (n > 0) {
        // The first lane keeps its top and the old gaps are kept. Lanes at 0 to 4 and 10 to 14,
        // the first growing by 1.5 and 1, become 0 to 6.5 and, after the gap of 6, a second lane
        // from 12.5.
        double y = before[0].top;
        for (std::size_t i = 0; i < n; ++i) {
            lanes::LayoutLane& lane = lanes[i];
            lane.top = y;
            lane.bottom = y + (before[i].bottom - before[i].top) + above[i] + below[i];
            for (double& t : lane.staff_offsets) {
                // Staves move down by the room added above them, on top of the move of the lane
                // itself.
                t = above[i] + y + (t - before[i].top);
            }
            if (i + 1 < n) {
                // Lanes that overlapped would give a negative gap; it is raised to 0 so that they
                // end up touching.
                y = lane.bottom + std::max(before[i + 1].top - before[i].bottom, 0.0);
            }
        }
    }
    part_groups = lanes::layout_part_groups(score, lanes, style, metrics, group_origin_x);
    const std::size_t count = builder.objects().size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t lane = builder.objects()[i].owner.lane;
        if (lane < n && std::abs(above[lane]) > kNoScaleChange) {
            // Object coordinates are relative to the lane, so the new lane top already carries
            // them along and just the room added above remains to be applied.
            builder.translate_object(static_cast<ObjectId>(i), 0.0, above[lane]);
        }
    }
    for (collision::CollisionRecord& record : collisions) {
        if (record.first.owner.lane < n) {
            record.at.y += above[record.first.owner.lane];
        }
    }
    for (SystemStaffPlacement& p : placements) {
        if (p.lane < n) {
            // Moves by the same amount as the ink, or staves and objects would part; `staff_y` is
            // left as it is here.
            p.staff_lane_y += above[p.lane];
        }
    }
    // Skylines follow the shapes of the objects, which have just moved.
    autoplace::rebuild_scene_skylines(builder);
    return n == 0 ? 0.0 : lanes.back().bottom;
}

std::vector<SystemStaffInsets> system_staff_insets(std::span<const LayoutSystem> systems,
                                                   std::span<const SystemStaffPlacement> placements) {
    std::vector<SystemStaffInsets> out(systems.size());
    if (placements.empty()) {
        return out;
    }
    std::vector<double> lo(systems.size(), kUnbounded);
    std::vector<double> hi(systems.size(), -kUnbounded);
    for (const SystemStaffPlacement& p : placements) {
        // Hidden staves that take room count here, so the test is `spaced` and not `visible`.
        if (p.spaced && p.system < systems.size()) {
            lo[p.system] = std::min(lo[p.system], p.staff_y);
            hi[p.system] = std::max(hi[p.system], p.staff_y + p.staff_height);
        }
    }
    for (std::size_t s = 0; s < systems.size(); ++s) {
        // A system that met no spaced staff still has infinite edges and keeps its zero insets.
        if (std::isfinite(lo[s]) && std::isfinite(hi[s])) {
            // A system from 10 to 40 with staves from 13 to 36 gets insets of 3 and 4. Staves
            // reaching past the system give 0, not a negative room.
            out[s] = {std::max(lo[s] - systems[s].y_origin, 0.0), std::max(systems[s].bottom - hi[s], 0.0)};
        }
    }
    return out;
}

}  // namespace stavel_layout::pages
