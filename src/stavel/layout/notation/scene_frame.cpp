/*
 * Small helpers that the notation sections share for finding where things stand and who owns them.
 * They turn measures into systems, a part and staff into a height within its lane, and a time into
 * a segment index, and wrap these into owners and places. note_frame builds on them to describe a
 * notehead already drawn, so it gives a result only after that head is in the builder.
 */
#include "stavel/layout/notation/scene_frame.h"

#include <algorithm>

#include "base/checked.h"
#include "base/invariant.h"
#include "stavel/layout/placement/onset_x.h"

namespace stavel_layout::notation {

// Gives each system a half-open range of measures and its extent in x. A system number that is
// skipped still gets an entry, so the index equals the number: measures in systems 0, 0 and 2
// leave system 1 with first and end both 2 and no width, standing where system 0 ends.
std::vector<SystemRange> system_ranges(std::span<const LayoutMeasure> measures) {
    std::vector<SystemRange> systems;
    for (std::size_t m = 0; m < measures.size(); ++m) {
        const LayoutMeasure& measure = measures[m];
        while (systems.size() <= measure.system) {
            const double x = systems.empty() ? measure.x : systems.back().x_end;
            systems.push_back({saturated_u32(systems.size()), m, m, x, x});
        }
        SystemRange& system = systems[measure.system];
        // An empty range means this is the system's first measure, whose own x replaces the
        // provisional one.
        if (system.first == system.end) {
            system.first = m;
            system.x_start = measure.x;
        }
        system.end = m + 1;
        system.x_end = measure.x + measure.width;
    }
    return systems;
}

std::vector<std::uint32_t> measure_systems(std::span<const LayoutMeasure> measures) {
    std::vector<std::uint32_t> systems;
    systems.reserve(measures.size());
    for (const LayoutMeasure& measure : measures) {
        systems.push_back(measure.system);
    }
    return systems;
}

// One given coordinate is enough, and a given value of zero counts too, as only presence is
// tested.
bool authored_position(const stavel_model::notation::ManualPosition& p) {
    return p.default_x || p.default_y || p.relative_x || p.relative_y;
}

// Values beyond 32 bits stop at 4294967295 instead of wrapping round to a small index that belongs
// to something else.
std::uint32_t saturated_u32(std::uint64_t value) {
    return base::saturating_cast<std::uint32_t>(value);
}

// Measured from the lane's top, not from the page: offsets of 20 and 30 in a lane whose top is 20
// give 0 and 10. The part and staff must exist in the lanes.
double staff_top(std::span<const lanes::LayoutLane> lanes, std::size_t part, std::uint8_t staff) {
    base::invariant(part < lanes.size() && staff < lanes[part].staff_offsets.size(),
                    "a scene object's staff stands in its part's lane");
    return lanes[part].staff_offsets[staff] - lanes[part].top;
}

double staff_height(std::span<const lanes::LayoutLane> lanes, std::size_t part, std::uint8_t staff,
                    std::size_t measure) {
    base::invariant(part < lanes.size(), "a scene object's staff stands in its part's lane");
    return lanes::staff_height_at(lanes[part], staff, measure, kFiveLineStaffHeight);
}

// How far a staff's bottom line lies above that of a five-line staff with the same top; zero for a
// staff of full height.
double bottom_line_rise(std::span<const lanes::LayoutLane> lanes, std::size_t part, std::uint8_t staff,
                        std::size_t measure) {
    return kFiveLineStaffHeight - staff_height(lanes, part, staff, measure);
}

std::optional<std::uint32_t> segment_index(const LayoutMeasure& measure, const Ratio& time) {
    if (const Segment* segment = measure.segment_at(time)) {
        // The subtraction yields an index because segment_at points into the measure's own
        // segments; a time without a segment gives no index.
        return saturated_u32(static_cast<std::uint64_t>(segment - measure.segments.data()));
    }
    return std::nullopt;
}

OnsetPlace place_onset(const prepare::PreparedOnset& onset, std::span<const LayoutMeasure> measures,
                       std::span<const lanes::LayoutLane> lanes) {
    base::invariant(onset.measure < measures.size(), "a prepared onset's measure is laid out");
    const LayoutMeasure& measure = measures[onset.measure];
    // The onset's x offset shifts the drawing only; the segment is still found from the musical
    // position.
    return {{placed::onset_x(measure, onset.position) + onset.x_offset, staff_top(lanes, onset.part, onset.staff)},
            segment_index(measure, onset.position)};
}

ObjectOwner measure_owner(std::size_t measure, std::optional<std::uint32_t> segment, std::size_t lane,
                          std::optional<std::uint8_t> voice, std::uint8_t staff) {
    ObjectOwner owner;
    owner.measure = saturated_u32(measure);
    owner.segment = segment;
    owner.lane = saturated_u32(lane);
    owner.voice = voice;
    owner.staff = staff;
    return owner;
}

// Ids that are equal or not in the builder are ignored, so callers need not check. A contact
// allowance hangs on the relationship and is added only if that was made.
void relate(scene::EngravingSceneBuilder& builder, scene::RelationshipKind kind, ObjectId a, ObjectId b,
            std::optional<scene::ContactReason> contact) {
    const std::size_t count = builder.objects().size();
    if (a == b || a >= count || b >= count) {
        return;
    }
    const auto relationship = builder.push_relationship(kind, a, b);
    if (relationship && contact) {
        builder.push_contact_allowance(*relationship, *contact);
    }
}

scene::ShapePair same_shapes(const shape::EngravingShape& shape) {
    return {shape, shape};
}

SourceId with_component(SourceId source, stavel_model::identity::SourceComponent component, std::uint64_t ordinal) {
    source.component = component;
    source.ordinal = ordinal;
    return source;
}

std::optional<NoteFrame> note_frame(const scene::EngravingSceneBuilder& builder, const prepare::PreparedOnset& onset,
                                    const prepare::SimultaneousNoteInput& input,
                                    std::span<const LayoutMeasure> measures, std::span<const lanes::LayoutLane> lanes) {
    const auto id = builder.object_id(ObjectKey::source(input.source));
    if (!id) {
        return std::nullopt;
    }
    const auto& object = builder.objects()[*id];
    NoteFrame frame;
    frame.notehead = *id;
    frame.box = object.shapes.shape.bounds();
    // The head's left edge serves as origin unless the object has a reference anchor, of which the
    // first counts.
    frame.origin_x = frame.box.min_x;
    for (const scene::Attachment& a : *object.attachments) {
        if (a.role == scene::AnchorRole::Reference) {
            frame.origin_x = a.point.x;
            break;
        }
    }
    frame.middle = {(frame.box.min_x + frame.box.max_x) / 2.0, (frame.box.min_y + frame.box.max_y) / 2.0};
    // Uses the note's own staff, not the onset's, since the notes of one onset may lie on
    // different staves.
    frame.staff_y = staff_top(lanes, onset.part, input.staff);
    frame.staff_height = staff_height(lanes, onset.part, input.staff, onset.measure);
    frame.segment = segment_index(measures[onset.measure], onset.position);
    return frame;
}

}  // namespace stavel_layout::notation
