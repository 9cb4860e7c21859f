/*
 * Reads beams back from the scene, taking their geometry from the painted polygons and their stems
 * from the `BeamStem` relationships. For a redraw, `reconnection_candidates` picks the beams and
 * their stems, `reconnected_stem_end` measures a beam at a stem's x, and
 * `rebuilt_stem_attachments` puts the new end into a copy of the stem's attachments. The scene
 * itself is not changed here. Candidates hold pointers into its object list, so they must be used
 * before that list grows.
 */
#include "stavel/layout/beams/beam_selections.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace stavel_layout::beams {

namespace {

using collision::ObjectClass;
using stavel_model::identity::ComponentKind;

// Absorbs rounding where a stem's x falls on the very end of a beam; an exact comparison could
// find no ink there.
constexpr double kTolerance = 1e-9;

bool is_beam(const scene::PlacedObject& object) {
    const auto* source = object.key.source_id();
    return object.object_class == ObjectClass::Beam && source != nullptr &&
           source->component.kind() == ComponentKind::Beam;
}

// `is_beam` must come first: it establishes that `source_id()` is not null before the dereference.
bool is_primary_beam(const scene::PlacedObject& object) {
    return is_beam(object) && object.key.source_id()->component.level() == 1;
}

// Takes the id as a position in the object list and then confirms it against the object found
// there; a mismatch or an object that is not a stem gives null.
const scene::PlacedObject* stem_at(std::span<const scene::PlacedObject> objects, ObjectId id) {
    if (id >= objects.size() || objects[id].id != id || objects[id].object_class != ObjectClass::Stem) {
        return nullptr;
    }
    return &objects[id];
}

// The beam-and-stem relationships of each object, in the scene's order.
std::map<ObjectId, std::vector<const scene::Relationship*>> beam_stem_adjacency(
    const scene::EngravingSceneBuilder& scene) {
    std::map<ObjectId, std::vector<const scene::Relationship*>> adjacency;
    for (const scene::Relationship& relation : scene.relationships()) {
        if (relation.kind == scene::RelationshipKind::BeamStem) {
            // Filed under both ends, so a beam is found whether it was recorded first or second.
            adjacency[relation.first].push_back(&relation);
            adjacency[relation.second].push_back(&relation);
        }
    }
    return adjacency;
}

}  // namespace

std::optional<std::pair<double, double>> beam_vertical_extent_at(const scene::EngravingSceneBuilder& scene,
                                                                 ObjectId beam, double x) {
    if (beam >= scene.objects().size()) {
        return std::nullopt;
    }
    std::vector<double> ys;
    for (const scene::PaintPrimitive& primitive : scene.paint(beam)) {
        const auto* polygon = std::get_if<shape::SharedList<Point>>(&primitive.geometry);
        if (polygon == nullptr || !*polygon) {
            continue;
        }
        const auto& points = **polygon;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Point a = points[i];
            // The modulo joins the last point back to the first, closing the polygon.
            const Point b = points[(i + 1) % points.size()];
            if (x < std::min(a.x, b.x) - kTolerance || x > std::max(a.x, b.x) + kTolerance) {
                continue;
            }
            // On a vertical edge the division below would be by almost zero, so both its ends
            // count instead.
            if (std::abs(b.x - a.x) <= kTolerance) {
                ys.push_back(a.y);
                ys.push_back(b.y);
                continue;
            }
            const double t = (x - a.x) / (b.x - a.x);
            if (t >= -kTolerance && t <= 1.0 + kTolerance) {
                // On an edge from (0, 2) to (10, 4), x = 5 gives t = 0.5 and y = 3.
                ys.push_back(a.y + (b.y - a.y) * t);
            }
        }
    }
    std::optional<std::pair<double, double>> extent;
    for (const double y : ys) {
        // A NaN would make `std::min` and `std::max` depend on argument order.
        if (std::isnan(y)) {
            continue;
        }
        extent = extent ? std::pair(std::min(extent->first, y), std::max(extent->second, y)) : std::pair(y, y);
    }
    return extent;
}

std::vector<ReconnectionCandidate> reconnection_candidates(const scene::EngravingSceneBuilder& scene) {
    const auto& objects = scene.objects();
    const auto adjacency = beam_stem_adjacency(scene);
    std::vector<ReconnectionCandidate> candidates;
    for (const scene::PlacedObject& object : objects) {
        if (!is_primary_beam(object)) {
            continue;
        }
        const auto found = adjacency.find(object.id);
        if (found == adjacency.end()) {
            continue;
        }
        ReconnectionCandidate candidate{object.id, {}};
        std::set<std::uint8_t> staves;
        for (const scene::Relationship* relation : found->second) {
            const ObjectId far = relation->first == object.id ? relation->second : relation->first;
            if (const scene::PlacedObject* stem = stem_at(objects, far)) {
                candidate.stems.push_back(stem);
                staves.insert(stem->owner.staff);
            }
        }
        // Counts distinct staves, not stems: three stems on staff 0 do not qualify, one each on
        // staves 0 and 1 do.
        if (staves.size() >= 2) {
            candidates.push_back(std::move(candidate));
        }
    }
    return candidates;
}

// Only y changes. With beam ink from 12.0 to 12.5 at the stem's x, a stem from 18 up to 13 now
// ends at 12.5, and one from 6 down to 11 ends at 12.0.
std::optional<Point> reconnected_stem_end(const scene::EngravingSceneBuilder& scene, ObjectId beam, Point start,
                                          Point end) {
    const auto extent = beam_vertical_extent_at(scene, beam, end.x);
    if (!extent) {
        return std::nullopt;
    }
    // A stem whose start lies below its end rises to the beam and meets its lower edge.
    return Point{end.x, start.y > end.y ? extent->second : extent->first};
}

std::vector<scene::Attachment> rebuilt_stem_attachments(std::span<const scene::Attachment> attachments, Point new_end) {
    std::vector<scene::Attachment> rebuilt(attachments.begin(), attachments.end());
    for (scene::Attachment& attachment : rebuilt) {
        if (attachment.role == scene::AnchorRole::StemEnd) {
            attachment.point = new_end;
        }
    }
    return rebuilt;
}

}  // namespace stavel_layout::beams
