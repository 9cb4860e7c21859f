/*
 * Turns solved onsets into the two inputs of beam solving: lists of beamed stems, and the shapes a
 * group's beams must clear. Both stem lists come from `beam_entries`; passing it a stem-object map
 * switches it from the pre-pass to the scene. Entries and pre-pass obstacles take their position
 * from `onset_origin`, so they share one frame. Entries are filed by voice but obstacles by staff,
 * so a group query visits the staves its entries name and then drops the group's own stems, by
 * note source in the pre-pass and by object id in the scene. `BeamSceneObstacleIndex` keeps state
 * between calls, so one index must stay with one growing scene.
 */
#include "stavel/layout/beams/beam_scene_entries.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <memory>

#include "base/invariant.h"
#include "stavel/layout/geometry/shape_geometry.h"
#include "stavel/layout/prepare/stroke_shape.h"

namespace stavel_layout::beams {

namespace {

using chords::PreparedSimultaneous;
using chords::ResolvedStem;
using chords::SimultaneousNoteInput;
using chords::StemDirection;
using prepare::PreparedOnset;

// The x of a time inside a measure, from its anchors: the first x before the first anchor, the last after the last
// anchor, linear between two anchors.
double time_to_relative(std::span<const std::pair<Ratio, double>> anchors, const Ratio& time) {
    // Without anchors the result is 0, which `onset_origin` adds to the measure's x: the onset
    // then stands at the measure's start plus its own offset.
    if (anchors.empty()) {
        return 0.0;
    }
    if (time <= anchors.front().first) {
        return anchors.front().second;
    }
    // Needs anchors sorted by time. The early return above rules out a hit on the first anchor, so
    // `after - 1` below is a valid element.
    const auto after = std::ranges::lower_bound(anchors, time, {}, &std::pair<Ratio, double>::first);
    if (after == anchors.end()) {
        return anchors.back().second;
    }
    const auto& [t0, x0] = *(after - 1);
    const auto& [t1, x1] = *after;
    const auto as_double = [](const Ratio& value) {
        return static_cast<double>(value.num) / static_cast<double>(value.den);
    };
    const double span = as_double(t1 - t0);
    // Written as a negation so that a NaN span takes this branch too; the division below then only
    // sees a positive span.
    if (!(span > 0.0)) {
        return x1;
    }
    // With anchors (1/4, 3.0) and (1/2, 5.0), time 3/8 lies 0.125 into a span of 0.25, so x is 3.0
    // + 2.0 * 0.5 = 4.0.
    return x0 + (x1 - x0) * (as_double(time - t0) / span);
}

// An anchor at exactly this time gives its stored x, because interpolation could miss it by a
// rounding step: x0 + (x1 - x0) need not equal x1 in doubles. Where several anchors share the
// time, the first one counts.
double time_x(const LayoutMeasure& measure, const Ratio& time) {
    const auto exact = std::ranges::lower_bound(measure.anchors, time, {}, &std::pair<Ratio, double>::first);
    if (exact != measure.anchors.end() && exact->first == time) {
        return exact->second;
    }
    return time_to_relative(measure.anchors, time);
}

// The result points into the onset's own input list and must not outlive it. It is null both for
// an onset without inputs and for a source the list does not hold.
const SimultaneousNoteInput* input_of(const PreparedOnset& onset, const SourceId& source) {
    if (!onset.inputs) {
        return nullptr;
    }
    const auto found = std::ranges::find(*onset.inputs, source, &SimultaneousNoteInput::source);
    return found == onset.inputs->end() ? nullptr : &*found;
}

// Unites the boxes of the heads that share the stem's staff and voice, since one chord may hold
// heads of several voices. The boxes are moved by the onset's origin first, which puts them in the
// same frame as the entry's stem points.
shape::Bounds head_bounds_of(const PreparedSimultaneous& chord, const ResolvedStem& stem, Point origin) {
    base::invariant(chord.noteheads && !chord.noteheads->empty(), "a stem has a notehead");
    std::optional<shape::Bounds> bounds;
    const auto moved_bounds = [&](const chords::ResolvedNotehead& head) {
        auto moved = head.shape().translated(origin.x, origin.y);
        base::invariant(moved.has_value() && moved->bounds().is_valid(), "finite");
        return moved->bounds();
    };
    for (const auto& head : *chord.noteheads) {
        if (head.staff == stem.staff && head.voice == stem.voice) {
            const shape::Bounds box = moved_bounds(head);
            bounds = bounds ? bounds->united(box) : box;
        }
    }
    // When no head matches the stem's staff and voice, the chord's first head stands in, so an
    // entry still has a box to measure stem length from.
    return bounds ? *bounds : moved_bounds(chord.noteheads->front());
}

std::optional<stavel_model::notation::Rgba> stem_colour_of(const stavel_model::score::Note& note) {
    if (note.stem && note.stem->color) {
        return note.stem->color;
    }
    return note.color;
}

// Only the anchor for the stem's own direction counts: a glyph with `stem_up_se` alone gives
// `NoAnchor` for a stem down.
StemJoin stem_join_of(const SimultaneousNoteInput& input, StemDirection direction) {
    const bool anchored = direction == StemDirection::Up ? input.notehead.stem_up_se.has_value()
                                                         : input.notehead.stem_down_nw.has_value();
    return anchored ? StemJoin::FontAnchor : StemJoin::NoAnchor;
}

// A null `stems` means the pre-pass. Nothing is sorted here: a list keeps the order of `onsets`,
// and within one onset the order of its solved stems, so the onsets must arrive in the order the
// groups need.
BeamEntryLists beam_entries(std::span<const PreparedOnset> onsets, std::span<const LayoutMeasure> measures,
                            std::span<const lanes::LayoutLane> lanes, const StemObjects* stems) {
    BeamEntryLists lists;
    for (const PreparedOnset& onset : onsets) {
        // Has to run before `onset_origin`, which answers a missing measure with an absent point.
        // The pre-pass may pass over such an onset, but for the scene it is an internal fault.
        if (stems != nullptr) {
            base::invariant(onset.measure < measures.size(), "a prepared onset lies in a laid-out measure");
        }
        const auto origin = onset_origin(onset, measures, lanes);
        if (!origin || !onset.solved || !onset.solved->stems) {
            continue;
        }
        for (const ResolvedStem& stem : *onset.solved->stems) {
            const SimultaneousNoteInput* input = input_of(onset, stem.source);
            // Stems whose note carries no beam marks make no entry; neither do stems whose source
            // is not among the onset's inputs.
            if (input == nullptr || input->note.beams.empty()) {
                continue;
            }
            ObjectId stem_object = kNoStemObject;
            if (stems != nullptr) {
                const auto found = stems->find(stem.source);
                // A stem without a scene object is left out, so entries made with a map carry an
                // id that the map supplied.
                if (found == stems->end()) {
                    continue;
                }
                stem_object = found->second;
            }
            std::vector<BeamConnection> connections;
            connections.reserve(input->note.beams.size());
            for (const auto& mark : input->note.beams) {
                connections.push_back(beam_connection(mark));
            }
            const Point end{origin->x + stem.end.x, origin->y + stem.end.y};
            BeamSceneEntry entry{
                .onset = onset.position,
                .part = onset.part,
                .measure = onset.measure,
                .stem_object = stem_object,
                .stem_attach = {origin->x + stem.start.x, origin->y + stem.start.y},
                .stem_end = end,
                .stem_thickness = stem.thickness,
                .source = stem.source,
                .connections = shape::share(std::move(connections)),
                .stem_x = end.x,
                .head_bounds = head_bounds_of(*onset.solved, stem, *origin),
                .stem_down = stem.direction == StemDirection::Down,
                .staff = stem.staff,
                .voice = stem.voice,
            };
            // In the pre-pass these fields keep their defaults: `StemJoin::Estimated` and no
            // colours.
            if (stems != nullptr) {
                entry.stem_join = stem_join_of(*input, stem.direction);
                entry.stem_colour = stem_colour_of(input->note);
                entry.note_colour = input->note.color;
            }
            // The staff is not part of the key, so a voice that crosses staves stays together:
            // stems of part 0, measure 3, voice 1 on staves 0 and 1 share one list, and a group
            // can be formed across them.
            lists[{onset.part, onset.measure, stem.voice}].push_back(std::move(entry));
        }
    }
    return lists;
}

// A prepared glyph without a valid shape is an internal fault here, whereas a notehead, stem or
// ledger line that yields no shape is simply left out by `add_onset_obstacles`.
shape::EngravingShape glyph_obstacle(const prepare::PreparedGlyph& glyph, double scale, Point origin) {
    auto placed = prepare::placed_glyph_shape(glyph, scale, origin);
    base::invariant(placed.has_value() && placed->bounds().is_valid(), "prepared glyph shape");
    return *placed;
}

Point moved(Point origin, double x, double y) {
    return {origin.x + x, origin.y + y};
}

// The caller must have checked that `onset.solved` is set. Only stems carry a source; the other
// ink has none, so it remains an obstacle even to the beam group of its own chord.
void add_onset_obstacles(const PreparedOnset& onset, Point origin, std::vector<BeamPrepassObstacle>& list) {
    const PreparedSimultaneous& chord = *onset.solved;
    // A chord's lists may be null; a null list counts as an empty one.
    const auto each = [](const auto& shared, auto visit) {
        if (shared) {
            for (const auto& item : *shared) {
                visit(item);
            }
        }
    };
    each(chord.noteheads, [&](const chords::ResolvedNotehead& head) {
        if (auto shape = head.shape().translated(origin.x, origin.y)) {
            list.push_back({std::move(*shape), std::nullopt});
        }
    });
    each(chord.stems, [&](const ResolvedStem& stem) {
        if (auto shape = prepare::stroke_shape(moved(origin, stem.start.x, stem.start.y),
                                               moved(origin, stem.end.x, stem.end.y), stem.thickness)) {
            list.push_back({std::move(*shape), stem.source});
        }
    });
    each(chord.flags, [&](const chords::ResolvedFlag& flag) {
        list.push_back({glyph_obstacle(flag.glyph, flag.scale, moved(origin, flag.origin.x, flag.origin.y)), {}});
    });
    each(chord.accidentals, [&](const chords::ResolvedAccidental& accidental) {
        list.push_back(
            {glyph_obstacle(accidental.glyph, accidental.scale, moved(origin, accidental.x, accidental.y)), {}});
    });
    each(chord.dots, [&](const chords::ResolvedDot& dot) {
        list.push_back({glyph_obstacle(dot.glyph, dot.scale, moved(origin, dot.x, dot.y)), {}});
    });
    each(chord.ledger_segments, [&](const chords::ResolvedLedgerSegment& ledger) {
        if (auto shape = prepare::stroke_shape(moved(origin, ledger.start.x, ledger.start.y),
                                               moved(origin, ledger.end.x, ledger.end.y), ledger.thickness)) {
            list.push_back({std::move(*shape), std::nullopt});
        }
    });
}

// The staves a group's notes stand on, each once and from the top: one, or two for a group across staves.
class GroupStaves {
  public:
    // An empty group leaves `first_` at 256 and `last_` at 0, so `for_each` visits nothing.
    // Entries on staves 2 and 0 give the range 0 to 2, and the bit test then skips staff 1.
    explicit GroupStaves(std::span<const BeamSceneEntry> group) {
        for (const BeamSceneEntry& entry : group) {
            on_.set(entry.staff);
            first_ = std::min(first_, unsigned{entry.staff});
            last_ = std::max(last_, unsigned{entry.staff});
        }
    }

    template <class Visit>
    void for_each(Visit&& visit) const {
        // The counter is wider than a staff number on purpose: as a `std::uint8_t` it would wrap
        // after 255 and the loop would not end when `last_` is 255.
        for (unsigned staff = first_; staff <= last_ && staff < kStaves; ++staff) {
            if (on_.test(staff)) {
                visit(static_cast<std::uint8_t>(staff));
            }
        }
    }

  private:
    static constexpr unsigned kStaves = 256;  ///< every staff number a part can give
    std::bitset<kStaves> on_;
    unsigned first_ = kStaves;
    unsigned last_ = 0;
};

// The sorted members of a short list, for asking whether an item is among them.
template <class T>
std::vector<T> sorted(std::vector<T> items) {
    std::ranges::sort(items);
    return items;
}

}  // namespace

BeamConnection beam_connection(const stavel_model::notation::Beam& mark) {
    return {.repeater = mark.repeater, .color = mark.color, .fan = mark.fan, .mark = mark.value, .number = mark.number};
}

BeamMember beam_member(const BeamSceneEntry& entry) {
    return {.source = entry.source,
            .connections = entry.connections,
            .stem_x = entry.stem_x,
            .head_bounds = entry.head_bounds,
            .stem_down = entry.stem_down,
            .staff = entry.staff};
}

// Members keep the order of the entries, so the same index means the same stem in both lists.
std::vector<BeamMember> beam_members(std::span<const BeamSceneEntry> group) {
    std::vector<BeamMember> members;
    members.reserve(group.size());
    for (const BeamSceneEntry& entry : group) {
        members.push_back(beam_member(entry));
    }
    return members;
}

// Staff offsets and the lane's top are measured from the same zero, so their difference is
// independent of where the lane stands: offset 22 in a lane with top 10 gives 12.
double staff_offset_in_lane(std::span<const lanes::LayoutLane> lanes, std::size_t part, std::uint8_t staff) {
    base::invariant(part < lanes.size() && staff < lanes[part].staff_offsets.size(),
                    "an onset's staff stands in its part's lane");
    return lanes[part].staff_offsets[staff] - lanes[part].top;
}

std::optional<Point> onset_origin(const PreparedOnset& onset, std::span<const LayoutMeasure> measures,
                                  std::span<const lanes::LayoutLane> lanes) {
    if (onset.measure >= measures.size()) {
        return std::nullopt;
    }
    const LayoutMeasure& measure = measures[onset.measure];
    return Point{measure.x + time_x(measure, onset.position) + onset.x_offset,
                 staff_offset_in_lane(lanes, onset.part, onset.staff)};
}

BeamEntryLists prepass_beam_entries(std::span<const PreparedOnset> onsets, std::span<const LayoutMeasure> measures,
                                    std::span<const lanes::LayoutLane> lanes) {
    return beam_entries(onsets, measures, lanes, nullptr);
}

// The map's address is passed even when the map is empty, so an empty map yields no entries
// instead of falling back to the pre-pass behaviour.
BeamEntryLists scene_beam_entries(std::span<const PreparedOnset> onsets, std::span<const LayoutMeasure> measures,
                                  std::span<const lanes::LayoutLane> lanes, const StemObjects& stems) {
    return beam_entries(onsets, measures, lanes, &stems);
}

BeamPrepassObstacles prepass_obstacles(std::span<const PreparedOnset> onsets, std::span<const LayoutMeasure> measures,
                                       std::span<const lanes::LayoutLane> lanes,
                                       std::span<const BaseSymbolObstacle> base_symbols,
                                       const std::set<ObstacleKey>* wanted) {
    const auto read = [&](const ObstacleKey& key) { return wanted == nullptr || wanted->contains(key); };
    BeamPrepassObstacles obstacles;
    for (const PreparedOnset& onset : onsets) {
        // The whole chord is filed under the onset's staff, whatever staff a single notehead or
        // stem in it names.
        const ObstacleKey key{onset.part, onset.measure, onset.staff};
        if (!read(key)) {
            continue;
        }
        const auto origin = onset_origin(onset, measures, lanes);
        // `add_onset_obstacles` dereferences `solved`, so unsolved onsets must be turned away
        // here.
        if (!origin || !onset.solved) {
            continue;
        }
        add_onset_obstacles(onset, *origin, obstacles[key]);
    }
    for (const BaseSymbolObstacle& symbol : base_symbols) {
        if (read(symbol.key)) {
            obstacles[symbol.key].push_back({symbol.shape, std::nullopt});
        }
    }
    return obstacles;
}

// The group's entries must share one part and measure, because both are read from the first entry
// alone; only the staff varies between lookups.
std::vector<shape::EngravingShape> beam_prepass_group_obstacles(const BeamPrepassObstacles& obstacles,
                                                                std::span<const BeamSceneEntry> group) {
    std::vector<shape::EngravingShape> shapes;
    if (group.empty()) {
        return shapes;
    }
    std::vector<SourceId> own;
    own.reserve(group.size());
    for (const BeamSceneEntry& entry : group) {
        own.push_back(entry.source);
    }
    // The binary search below needs sorted sources.
    own = sorted(std::move(own));
    std::vector<const std::vector<BeamPrepassObstacle>*> lists;
    std::size_t count = 0;
    GroupStaves(group).for_each([&](std::uint8_t staff) {
        if (const auto found = obstacles.find({group.front().part, group.front().measure, staff});
            found != obstacles.end()) {
            lists.push_back(&found->second);
            count += found->second.size();
        }
    });
    shapes.reserve(count);
    for (const auto* list : lists) {
        for (const BeamPrepassObstacle& obstacle : *list) {
            // Ink without a source stays, and so do stems of other notes; only a stem whose source
            // belongs to the group is dropped.
            if (!obstacle.source || !std::ranges::binary_search(own, *obstacle.source)) {
                shapes.push_back(obstacle.shape);
            }
        }
    }
    return shapes;
}

void BeamSceneObstacleIndex::refresh(std::span<const scene::PlacedObject> objects) {
    // The index stores positions in the object list, so a list that shrank would leave it pointing
    // at the wrong objects.
    base::invariant(indexed_ <= objects.size(), "the scene only grows");
    for (std::size_t position = indexed_; position < objects.size(); ++position) {
        const collision::ObjectOwner& owner = objects[position].owner;
        // The owner's lane fills the key's part, which is how a group's part finds it later.
        // Objects without a measure are not indexed and so do not become obstacles. An owner is
        // read once, so a later change to it goes unnoticed.
        if (owner.measure) {
            by_owner_[{owner.lane, *owner.measure, owner.staff}].push_back(position);
        }
    }
    indexed_ = objects.size();
}

// Refreshes first, so objects added since the last query are seen without a separate call, even
// when the group is empty.
std::vector<shape::EngravingShape> BeamSceneObstacleIndex::obstacles(const scene::EngravingSceneBuilder& scene,
                                                                     std::span<const BeamSceneEntry> group) {
    const auto& objects = scene.objects();
    refresh(objects);
    std::vector<shape::EngravingShape> shapes;
    if (group.empty()) {
        return shapes;
    }
    std::vector<ObjectId> own;
    own.reserve(group.size());
    for (const BeamSceneEntry& entry : group) {
        // These must be real scene ids, as `scene_beam_entries` supplies; a pre-pass entry holds
        // `kNoStemObject` and would leave its own stem among the obstacles.
        own.push_back(entry.stem_object);
    }
    own = sorted(std::move(own));
    std::vector<std::size_t> positions;
    GroupStaves(group).for_each([&](std::uint8_t staff) {
        if (const auto found = by_owner_.find({group.front().part, group.front().measure, staff});
            found != by_owner_.end()) {
            // Positions ascend within one staff but not across the join: staff 0 with 4 and 9,
            // then staff 1 with 5, must still be sorted into 4, 5, 9.
            positions.insert(positions.end(), found->second.begin(), found->second.end());
        }
    });
    // Scene order, whatever the order of the staves.
    std::ranges::sort(positions);
    shapes.reserve(positions.size());
    for (const std::size_t position : positions) {
        if (position >= objects.size()) {
            continue;
        }
        const scene::PlacedObject& object = objects[position];
        if (std::ranges::binary_search(own, object.id) || object.object_class == collision::ObjectClass::Staff) {
            continue;
        }
        shapes.push_back(object.shapes.shape);
    }
    return shapes;
}

}  // namespace stavel_layout::beams
