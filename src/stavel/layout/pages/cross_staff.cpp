/*
 * Keeps beams, tuplets, tremolos, stems and arpeggios that join several staves in one piece when
 * staff spacing gives those staves different vertical shifts. Beam groups move first and leave
 * their shifts in `CrossStaffMoves`, which the tuplet pass reads to ride along with them, so
 * alignment has to come before warping. Stems are reconnected once the beams stand in their new
 * places. Arpeggios work in two halves: a capture taken before their noteheads move, and a rebuild
 * afterwards that compares the two states. Object ids serve throughout as indices into the
 * builder's object list, and passes with nothing across staves return early.
 */
#include "stavel/layout/pages/cross_staff.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "base/overloaded.h"
#include "stavel/layout/beams/beam_selections.h"
#include "stavel/layout/notation/arpeggios.h"
#include "stavel/layout/pages/system_labels.h"
#include "stavel/layout/prepare/shape_cache.h"
#include "stavel/layout/prepare/stroke_shape.h"
#include "stavel/layout/scene/scene_shapes.h"

namespace stavel_layout::pipeline {

// Gathers the far end of each notehead relationship of the arpeggio, and gives the list only when
// those ends lie on two or more staff numbers. An id beyond the object list stays in the result
// without counting as a staff, so a caller must check the range before indexing.
std::optional<std::vector<ObjectId>> cross_staff_arpeggio_members(const scene::EngravingSceneBuilder& builder,
                                                                  ObjectId arpeggio) {
    const auto& objects = builder.objects();
    std::vector<ObjectId> members;
    std::set<std::uint8_t> staves;
    for (const scene::Relationship& r : builder.relationships()) {
        if (r.kind != scene::RelationshipKind::ArpeggioNotehead || (r.first != arpeggio && r.second != arpeggio)) {
            continue;
        }
        // The arpeggio may stand at either end of the relationship, so the member is whichever end
        // is not the arpeggio.
        const ObjectId other = r.first == arpeggio ? r.second : r.first;
        members.push_back(other);
        if (other < objects.size()) {
            staves.insert(objects[other].owner.staff);
        }
    }
    // Noteheads on staves 0 and 1 make a set of two and pass; three noteheads all on staff 1 make
    // a set of one and give nothing.
    if (staves.size() < 2) {
        return std::nullopt;
    }
    return members;
}

// Uses the same membership test as the capture. The capture then also drops arpeggios without
// paint, end attachments or existing members, so this set can be larger than what gets captured.
std::set<ObjectId> cross_staff_arpeggio_ids(const scene::EngravingSceneBuilder& builder) {
    std::set<ObjectId> ids;
    for (const scene::PlacedObject& object : builder.objects()) {
        if (object.object_class == collision::ObjectClass::Arpeggio &&
            cross_staff_arpeggio_members(builder, object.id)) {
            ids.insert(object.id);
        }
    }
    return ids;
}

// Finds ties and slurs that touch more than one staff, counting the staff that owns the curve
// along with those of its endpoints.
std::set<ObjectId> cross_staff_curve_ids(std::span<const scene::PlacedObject> objects,
                                         const std::map<ObjectId, std::vector<scene::Relationship>>& curve_endpoints) {
    std::set<ObjectId> ids;
    for (const scene::PlacedObject& object : objects) {
        if (object.object_class != collision::ObjectClass::Tie && object.object_class != collision::ObjectClass::Slur) {
            continue;
        }
        // Starting from the owner's staff means a single endpoint elsewhere is enough: a curve
        // owned by staff 0 with an endpoint on staff 1 gives {0, 1}. A curve without endpoint
        // records keeps one staff and is left out.
        std::set<std::uint8_t> staves{object.owner.staff};
        if (const auto found = curve_endpoints.find(object.id); found != curve_endpoints.end()) {
            for (const scene::Relationship& r : found->second) {
                const ObjectId other = r.first == object.id ? r.second : r.first;
                // An endpoint in another system or lane is ignored. Staff numbers are compared
                // bare here, so they mean the same staff only within one system and lane.
                if (other < objects.size() && objects[other].owner.system == object.owner.system &&
                    objects[other].owner.lane == object.owner.lane) {
                    staves.insert(objects[other].owner.staff);
                }
            }
        }
        if (staves.size() >= 2) {
            ids.insert(object.id);
        }
    }
    return ids;
}

}  // namespace stavel_layout::pipeline

namespace stavel_layout::pipeline {

namespace {

// A beam shift no larger than this counts as none: the beam is not translated and not recorded as
// moved, so its tuplet does not ride with it either.
constexpr double kNoShift = 1e-12;
// Tolerance for two anchor positions, or two shifts, to count as equal; it also keeps the
// interpolation from dividing by a tiny gap.
constexpr double kSameAnchor = 1e-9;
// A stem must be longer than this before its direction is divided by its length.
constexpr double kDegenerate = 2.220446049250313e-16;

// Looks up the shift of the owner's staff in its own system. A staff absent from the map has not
// moved and gives 0.
double offset_of(const pages::StaffOffsets& offsets, const collision::ObjectOwner& owner) {
    const auto found = offsets.find({owner.system, owner.lane, owner.staff});
    return found == offsets.end() ? 0.0 : found->second;
}

/// Whether every relationship of these kinds joins two objects on one staff of one lane. Then no beam group, tuplet
/// or tremolo that they join stands on two staves, and staff spacing moves or bends none of them.
bool joins_one_staff_only(const scene::EngravingSceneBuilder& builder,
                          std::initializer_list<scene::RelationshipKind> kinds) {
    const auto& objects = builder.objects();
    // With no relationship of the given kinds at all the answer is true, and the calling pass has
    // nothing to do.
    return std::ranges::all_of(builder.relationships(), [&](const scene::Relationship& r) {
        if (std::ranges::find(kinds, r.kind) == kinds.end()) {
            return true;
        }
        // An end that is not in the object list cannot be shown to share a staff, so the answer is
        // false and the caller does its full work rather than skipping it.
        if (r.first >= objects.size() || r.second >= objects.size()) {
            return false;
        }
        const collision::ObjectOwner& a = objects[r.first].owner;
        const collision::ObjectOwner& b = objects[r.second].owner;
        return a.lane == b.lane && a.staff == b.staff;
    });
}

// Beams and tremolo strokes share the object class Beam, so the component kind in the source id
// tells them apart. An object whose key has no source id is neither.
bool is_source_beam(const scene::PlacedObject& object, stavel_model::identity::ComponentKind kind) {
    const auto* source = object.key.source_id();
    return object.object_class == collision::ObjectClass::Beam && source != nullptr && source->component.kind() == kind;
}

double centre_x(const scene::PlacedObject& object) {
    return 0.5 * (object.shapes.shape.bounds().min_x + object.shapes.shape.bounds().max_x);
}

// The shift is worked out from the point as it stood before moving, and x is kept, so a warp bends
// things vertically without sliding them along the staff.
scene::Point moved(scene::Point p, const std::function<double(shape::Point)>& shift) {
    return {p.x, p.y + shift(p)};
}

using PaintList = std::vector<std::tuple<scene::PaintLayer, std::optional<scene::Rgba>, scene::PaintGeometry>>;

/// The new paint and its shapes put in place, with the attachments moved by the warp.
bool replace_warped(scene::EngravingSceneBuilder& builder, ObjectId id, const PaintList& paint,
                    const std::function<double(shape::Point)>& shift, const metrics::EngravingMetrics& metrics) {
    // All shapes are built and combined before the builder is touched, so a failure on any piece
    // returns with the object's ink, paint and attachments as they were.
    prepare::ShapeCache cache;
    std::vector<shape::EngravingShape> shapes;
    for (const auto& [layer, colour, geometry] : paint) {
        auto made = scene::paint_geometry_shape(geometry, metrics, cache);
        if (!made) {
            return false;
        }
        shapes.push_back(std::move(*made));
    }
    auto combined = shape::EngravingShape::combined(shapes);
    if (!combined) {
        return false;
    }
    // The paint arrives already in place, but the attachments are still at their old points, so
    // the shift is applied to them here and not to the paint.
    const scene::PlacedObject& object = builder.objects()[id];
    std::vector<scene::Attachment> attachments;
    if (object.attachments) {
        for (scene::Attachment a : *object.attachments) {
            a.point = moved(a.point, shift);
            attachments.push_back(a);
        }
    }
    builder.replace_object_geometry(id, {*combined, *combined}, shape::share(std::move(attachments)));
    builder.replace_owned_paint_styled(id, paint);
    return true;
}

/// Replaces the object's paint, shapes and attachments by their warped forms; false when a shape is missing.
bool apply_warp(scene::EngravingSceneBuilder& builder, ObjectId id, const PaintList& paint,
                const std::function<double(shape::Point)>& shift, const metrics::EngravingMetrics& metrics) {
    // Warps the paint first and hands over the finished list, so the same shift function bends
    // both the ink and the attachments.
    PaintList warped;
    for (const auto& [layer, colour, geometry] : paint) {
        warped.emplace_back(layer, colour, warp_paint_geometry(geometry, shift));
    }
    return replace_warped(builder, id, warped, shift, metrics);
}

// Builds a separate list of layer, colour and geometry, which the caller can keep and transform
// while the builder's own paint is being replaced.
std::vector<std::tuple<scene::PaintLayer, std::optional<scene::Rgba>, scene::PaintGeometry>> paint_of(
    const scene::EngravingSceneBuilder& builder, ObjectId id) {
    std::vector<std::tuple<scene::PaintLayer, std::optional<scene::Rgba>, scene::PaintGeometry>> out;
    for (const scene::PaintPrimitive& p : builder.paint(id)) {
        out.emplace_back(p.layer, p.colour, p.geometry);
    }
    return out;
}

}  // namespace

// Interpolates linearly between anchors of position and shift, which must be sorted by position,
// and holds the end shifts beyond them. With anchors (0, 0) and (10, 40), position 2.5 gives 10,
// position -3 gives 0 and position 12 gives 40. No anchors means no shift.
double warp_shift(const WarpAnchors& anchors, double position) {
    if (anchors.empty()) {
        return 0.0;
    }
    if (position <= anchors.front().first) {
        return anchors.front().second;
    }
    if (position > anchors.back().first) {
        return anchors.back().second;
    }
    // The position now lies past the first anchor and no further than the last, so the search
    // finds an anchor that has another before it, and `k - 1` exists. Where two anchors share a
    // position, that position takes the shift of the earlier one and points beyond it start from
    // the later one.
    const auto k = std::ranges::lower_bound(anchors, position, {}, &std::pair<double, double>::first);
    const auto& [x1, s1] = *k;
    const auto& [x0, s0] = *(k - 1);
    // Anchors almost on top of each other would make the slope meaningless, so the mean is used:
    // shifts 0 and 40 give 20.
    if (x1 - x0 <= kSameAnchor) {
        return 0.5 * (s0 + s1);
    }
    return s0 + (s1 - s0) * (position - x0) / (x1 - x0);
}

// Moves each kind of paint by the shift at its own points. Glyphs travel whole by the shift at
// their origin and keep their form, while lines, polygons and ribbons bend because their points
// may move by different amounts.
scene::PaintGeometry warp_paint_geometry(const scene::PaintGeometry& geometry,
                                         const std::function<double(shape::Point)>& shift) {
    return std::visit(
        base::overloaded{
            [&](const scene::TransformedGlyph& g) -> scene::PaintGeometry {
                // Only the vertical translation changes; the rest of the transform, with its scale
                // and rotation, is kept.
                scene::TransformedGlyph out = g;
                out.transform.ty += shift({g.transform.tx, g.transform.ty});
                return out;
            },
            [&](const scene::Glyph& g) -> scene::PaintGeometry {
                scene::Glyph out = g;
                out.origin = moved(g.origin, shift);
                return out;
            },
            [&](const scene::ScaledGlyph& g) -> scene::PaintGeometry {
                scene::ScaledGlyph out = g;
                out.origin = moved(g.origin, shift);
                return out;
            },
            [&](const shape::Bounds& b) -> scene::PaintGeometry {
                // A rectangle becomes a four-point polygon, since its corners may part: a shift of
                // 0 at the left edge and 10 at the right gives a slanted shape that bounds could
                // not hold. The corners go round in order so that the outline does not cross
                // itself.
                return shape::share<shape::Point>({moved({b.min_x, b.min_y}, shift), moved({b.max_x, b.min_y}, shift),
                                                   moved({b.max_x, b.max_y}, shift), moved({b.min_x, b.max_y}, shift)});
            },
            [&](const shape::SharedList<shape::Point>& points) -> scene::PaintGeometry {
                // A null point list is treated as an empty one.
                std::vector<shape::Point> out;
                if (points) {
                    for (const shape::Point& p : *points) {
                        out.push_back(moved(p, shift));
                    }
                }
                return shape::share(std::move(out));
            },
            [&](const scene::LineSegment& l) -> scene::PaintGeometry {
                // The thickness is kept, so a line that becomes longer or steeper is not drawn
                // heavier.
                return scene::LineSegment{moved(l.from, shift), moved(l.to, shift), l.thickness};
            },
            [&](const scene::CubicRibbon& r) -> scene::PaintGeometry {
                scene::CubicRibbon out = r;
                for (shape::Point& p : out.points) {
                    p = moved(p, shift);
                }
                return out;
            },
            [&](const scene::TextRun& t) -> scene::PaintGeometry {
                std::vector<scene::PositionedTextGlyph> glyphs;
                if (t.glyphs) {
                    // Each letter moves by the shift at its own origin, so a run across a slope
                    // climbs in steps with its letters upright.
                    for (scene::PositionedTextGlyph g : *t.glyphs) {
                        g.origin = moved(g.origin, shift);
                        glyphs.push_back(g);
                    }
                }
                return scene::TextRun{t.size, shape::share(std::move(glyphs)), t.look};
            },
        },
        geometry);
}

namespace {

// A kneed beam, with stems hanging down to it from one staff and rising to it from another, moves by the shift
// that leaves the shortest stem on each side equally long once the staves have moved apart, within the range of
// its staves' own shifts; a beam that stayed with its upper staff would leave all the added room to the lower
// stems. None for a group whose stems all point one way.
std::optional<double> kneed_beam_shift(const scene::EngravingSceneBuilder& builder,
                                       const std::map<scene::RelationshipId, ObjectId>& stems,
                                       const pages::StaffOffsets& offsets) {
    std::optional<double> hanging;  // the shortest down-stem, less its staff's shift
    std::optional<double> rising;   // the shortest up-stem, plus its staff's shift
    double lowest = 0.0;
    double highest = 0.0;
    bool first = true;
    for (const auto& [rid, stem] : stems) {
        const auto& paint = builder.paint(stem);
        const auto line = std::ranges::find_if(paint, [](const scene::PaintPrimitive& p) {
            return std::holds_alternative<scene::LineSegment>(p.geometry);
        });
        // One stem without a line leaves its length unknown, so the whole group gives up the
        // balanced shift and the caller falls back to a staff's own shift.
        if (line == paint.end()) {
            return std::nullopt;
        }
        const auto& segment = std::get<scene::LineSegment>(line->geometry);
        const double offset = offset_of(offsets, builder.objects()[stem].owner);
        const double length = std::abs(segment.to.y - segment.from.y);
        // Here y grows downwards and `to` is the end at the beam, so a start below the end is an
        // up-stem. Moving the beam down by s shortens it, for a new length of length + offset - s;
        // the part without s is what is kept.
        if (segment.from.y > segment.to.y) {
            rising = std::min(rising.value_or(length + offset), length + offset);
        } else {
            // A down-stem grows as the beam moves down, to length - offset + s, so the smallest
            // length - offset marks the side's shortest stem whatever s turns out to be.
            hanging = std::min(hanging.value_or(length - offset), length - offset);
        }
        // Both limits start from the first stem's offset instead of 0, so the clamp range covers
        // only shifts that the stems' staves really have.
        lowest = first ? offset : std::min(lowest, offset);
        highest = first ? offset : std::max(highest, offset);
        first = false;
    }
    if (!hanging || !rising || !std::isfinite(*hanging) || !std::isfinite(*rising)) {
        return std::nullopt;
    }
    // Setting hanging + s equal to rising - s gives this half difference. With a down-stem of 30
    // on an unmoved staff and an up-stem of 30 on a staff moved by 40, hanging is 30, rising is 70
    // and s is 20, which makes both stems 50 long. The clamp keeps the beam between its staves'
    // shifts when the stems started very unequal.
    return std::clamp((*rising - *hanging) / 2.0, lowest, highest);
}

}  // namespace

// Collects beams linked to one another into groups and moves each group that has stems on two or
// more staves by one common shift. The shifts are recorded in `moves.moved_beams` for the tuplets
// that follow.
void align_cross_staff_beam_groups(scene::EngravingSceneBuilder& builder, const pages::StaffOffsets& offsets,
                                   CrossStaffMoves& moves) {
    using stavel_model::identity::ComponentKind;
    if (joins_one_staff_only(builder, {scene::RelationshipKind::BeamBeam, scene::RelationshipKind::BeamStem})) {
        return;
    }
    // Read in place: moving a beam changes its ink, never a key, class or owner, which is all that is read here.
    const std::vector<scene::PlacedObject>& objects = builder.objects();
    const auto beam_links = relationship_adjacency(builder.relationships(), scene::RelationshipKind::BeamBeam);
    const auto stem_links = relationship_adjacency(builder.relationships(), scene::RelationshipKind::BeamStem);
    std::set<ObjectId> visited;
    for (const scene::PlacedObject& candidate : objects) {
        if (!is_source_beam(candidate, ComponentKind::Beam) || visited.contains(candidate.id)) {
            continue;
        }
        // Walks the beam links depth first from the candidate. An id is marked as visited when it
        // is pushed, not when it is popped, so a loop of links cannot put a beam in the group
        // twice, which would translate it twice.
        std::vector<ObjectId> group;
        std::vector<ObjectId> stack{candidate.id};
        visited.insert(candidate.id);
        while (!stack.empty()) {
            const ObjectId id = stack.back();
            stack.pop_back();
            group.push_back(id);
            if (const auto found = beam_links.find(id); found != beam_links.end()) {
                for (const scene::Relationship& r : found->second) {
                    const ObjectId other = r.first == id ? r.second : r.first;
                    if (other < objects.size() && is_source_beam(objects[other], ComponentKind::Beam) &&
                        visited.insert(other).second) {
                        stack.push_back(other);
                    }
                }
            }
        }
        // Keyed by relationship, so a stem linked to two beams of the group appears twice. That
        // does no harm, as the stems feed only minima, maxima and a set of staves.
        std::map<scene::RelationshipId, ObjectId> stems;
        for (const ObjectId beam : group) {
            if (const auto found = stem_links.find(beam); found != stem_links.end()) {
                for (const scene::Relationship& r : found->second) {
                    const ObjectId other = r.first == beam ? r.second : r.first;
                    if (other < objects.size() && objects[other].object_class == collision::ObjectClass::Stem) {
                        stems.emplace(r.id, other);
                    }
                }
            }
        }
        std::set<std::pair<std::uint32_t, std::uint8_t>> staves;
        const scene::PlacedObject* anchor = nullptr;
        for (const auto& [rid, stem] : stems) {
            const auto& owner = objects[stem].owner;
            staves.insert({owner.lane, owner.staff});
            // The anchor is a stem on the lowest lane and staff number, so the fallback shift does
            // not depend on the order of the relationships.
            if (anchor == nullptr ||
                std::pair(owner.lane, owner.staff) < std::pair(anchor->owner.lane, anchor->owner.staff)) {
                anchor = &objects[stem];
            }
        }
        if (staves.size() < 2 || anchor == nullptr) {
            continue;
        }
        // Without stems on both sides of the beam there is nothing to balance, and the group
        // follows its anchor's staff.
        const double shift = kneed_beam_shift(builder, stems, offsets).value_or(offset_of(offsets, anchor->owner));
        if (std::abs(shift) > kNoShift) {
            // Every beam of the group gets the same shift, which preserves the distances between
            // them.
            for (const ObjectId beam : group) {
                builder.translate_object(beam, 0.0, shift);
                moves.moved_beams[beam] = shift;
            }
        }
    }
}

// Gives tuplets and tremolo strokes their place between shifted staves: a tuplet whose beam moved
// is translated with it, and the others are bent along x from the shifts of the notes or stems
// they span. Needs `moves.moved_beams` filled by the beam alignment.
void warp_cross_staff_compounds(scene::EngravingSceneBuilder& builder, const pages::StaffOffsets& offsets,
                                const metrics::EngravingMetrics& metrics, CrossStaffMoves& moves) {
    using stavel_model::identity::ComponentKind;
    // A tuplet moves with a beam that moved, and bends, as a tremolo does, only between notes on two staves.
    if (moves.moved_beams.empty() &&
        joins_one_staff_only(builder, {scene::RelationshipKind::TupletMember, scene::RelationshipKind::BeamStem})) {
        return;
    }
    // Read in place: only tuplets and tremolo beams move here, and the anchors read are the notes and stems they
    // span, which stay where they are.
    const std::vector<scene::PlacedObject>& objects = builder.objects();
    const auto tuplet_beams = relationship_adjacency(builder.relationships(), scene::RelationshipKind::TupletBeam);
    const auto beam_stems = relationship_adjacency(builder.relationships(), scene::RelationshipKind::BeamStem);
    const auto tuplet_members = relationship_adjacency(builder.relationships(), scene::RelationshipKind::TupletMember);
    for (const scene::PlacedObject& object : objects) {
        const std::map<ObjectId, std::vector<scene::Relationship>>* links = nullptr;
        if (object.object_class == collision::ObjectClass::Tuplet) {
            // The first moved beam found decides the shift. Leaving the loop there keeps a tuplet
            // linked to several beams of one group from being translated once for each.
            bool moved_rigidly = false;
            if (const auto found = tuplet_beams.find(object.id); found != tuplet_beams.end()) {
                for (const scene::Relationship& r : found->second) {
                    const ObjectId other = r.first == object.id ? r.second : r.first;
                    if (const auto beam = moves.moved_beams.find(other); beam != moves.moved_beams.end()) {
                        builder.translate_object(object.id, 0.0, beam->second);
                        moves.handled.insert(object.id);
                        moved_rigidly = true;
                        break;
                    }
                }
            }
            if (moved_rigidly) {
                continue;
            }
            // With no moved beam to follow, the tuplet is bent by the positions of its own
            // members.
            links = &tuplet_members;
        } else if (is_source_beam(object, ComponentKind::Tremolo)) {
            links = &beam_stems;
        } else {
            continue;
        }
        WarpAnchors anchors;
        if (const auto found = links->find(object.id); found != links->end()) {
            for (const scene::Relationship& r : found->second) {
                const ObjectId other = r.first == object.id ? r.second : r.first;
                // Members in another system are left out, so the bend depends only on staff shifts
                // within the object's own system.
                if (other < objects.size() && objects[other].owner.system == object.owner.system) {
                    anchors.emplace_back(centre_x(objects[other]), offset_of(offsets, objects[other].owner));
                }
            }
        }
        // `warp_shift` needs rising positions. The strong order ranks all doubles consistently,
        // and the stable sort leaves anchors at equal positions in the order of their links.
        std::ranges::stable_sort(anchors,
                                 [](const auto& a, const auto& b) { return std::strong_order(a.first, b.first) < 0; });
        WarpAnchors kept;
        // Drops an anchor that repeats the one before it in both position and shift, as stacked
        // notes of one chord do. Anchors at one position with different shifts are both kept.
        for (const auto& anchor : anchors) {
            if (!kept.empty() && std::abs(anchor.first - kept.back().first) <= kSameAnchor &&
                std::abs(anchor.second - kept.back().second) <= kSameAnchor) {
                continue;
            }
            kept.push_back(anchor);
        }
        // If all anchors shift alike there is nothing to bend. The object is left untouched and is
        // not marked as handled.
        if (kept.empty() || std::ranges::all_of(kept, [&](const auto& a) {
                return std::abs(a.second - kept.front().second) <= kSameAnchor;
            })) {
            continue;
        }
        const auto shift = [&kept](shape::Point p) { return warp_shift(kept, p.x); };
        // Marked as handled only when the warp succeeded; after a failure the object still has its
        // old geometry.
        if (apply_warp(builder, object.id, paint_of(builder, object.id), shift, metrics)) {
            moves.handled.insert(object.id);
        }
    }
}

// Redraws the stems of cross-staff beams so that they end where the beam now stands. The note end
// stays fixed; the beam end, outline, attachments and painted line are replaced. It has to follow
// the beam moves, since the new end is worked out from the beam.
void reconnect_cross_staff_beam_stems(scene::EngravingSceneBuilder& builder) {
    // Only a beam whose stems stand on two staves is reconnected.
    if (joins_one_staff_only(builder, {scene::RelationshipKind::BeamStem})) {
        return;
    }
    // Read in place: a stem reconnected here keeps its key, class and owner, and its new attachments differ from
    // the old ones only in the stem end, which is set afresh each time.
    const std::vector<scene::PlacedObject>& objects = builder.objects();
    for (const beams::ReconnectionCandidate& candidate : beams::reconnection_candidates(builder)) {
        for (const scene::PlacedObject* stem_object : candidate.stems) {
            const ObjectId stem = stem_object->id;
            const auto& paint = builder.paint(stem);
            const auto line = std::ranges::find_if(paint, [](const scene::PaintPrimitive& p) {
                return std::holds_alternative<scene::LineSegment>(p.geometry);
            });
            if (line == paint.end()) {
                continue;
            }
            // Held as a value of its own, because the stem's paint is replaced further down while
            // its start and thickness are still needed.
            const scene::LineSegment segment = std::get<scene::LineSegment>(line->geometry);
            const auto end = beams::reconnected_stem_end(builder, candidate.beam, segment.from, segment.to);
            if (!end) {
                continue;
            }
            const double y1 = end->y;
            const double dx = segment.to.x - segment.from.x;
            const double dy = y1 - segment.from.y;
            const double len = std::hypot(dx, dy);
            // Written as a negated comparison so that a length that is not a number is skipped
            // too, along with stems of no length, before the divisions below.
            if (!(len > kDegenerate) || !std::isfinite(len)) {
                continue;
            }
            // Half the thickness along the normal of the stem, giving the outline's corners on
            // both sides. A stem from (0, 0) to (0, -30) with thickness 2 has nx = 1 and ny = 0,
            // so its corners lie at x = 1 and x = -1.
            const double nx = -dy / len * segment.thickness / 2;
            const double ny = dx / len * segment.thickness / 2;
            auto outline =
                prepare::polygon_shape(shape::share<shape::Point>({{segment.from.x + nx, segment.from.y + ny},
                                                                   {segment.to.x + nx, y1 + ny},
                                                                   {segment.to.x - nx, y1 - ny},
                                                                   {segment.from.x - nx, segment.from.y - ny}}));
            if (!outline) {
                continue;
            }
            std::vector<scene::Attachment> attachments;
            if (objects[stem].attachments) {
                attachments = beams::rebuilt_stem_attachments(*objects[stem].attachments, *end);
            }
            // Layer and colour are taken before the replacement, as `line` points into the paint
            // about to be replaced.
            const scene::PaintLayer layer = line->layer;
            const auto colour = line->colour;
            builder.replace_object_geometry(stem, {*outline, *outline}, shape::share(std::move(attachments)));
            builder.replace_owned_paint_styled(
                stem, std::vector<std::tuple<scene::PaintLayer, std::optional<scene::Rgba>, scene::PaintGeometry>>{
                          {layer, colour, scene::LineSegment{segment.from, *end, segment.thickness}}});
        }
    }
}

// Records each cross-staff arpeggio with its noteheads' joint bounds, its ends and its paint. It
// must run before the noteheads move: the rebuild measures their movement against these bounds.
std::vector<CrossStaffArpeggioRebuild> capture_cross_staff_arpeggios(const scene::EngravingSceneBuilder& builder,
                                                                     CrossStaffMoves& moves) {
    std::vector<CrossStaffArpeggioRebuild> captured;
    const auto& objects = builder.objects();
    for (const scene::PlacedObject& object : objects) {
        if (object.object_class != collision::ObjectClass::Arpeggio) {
            continue;
        }
        const auto members = cross_staff_arpeggio_members(builder, object.id);
        if (!members) {
            continue;
        }
        std::optional<shape::Bounds> bounds;
        std::vector<ObjectId> existing;
        for (const ObjectId m : *members) {
            // Ids outside the object list are dropped here, which is why the rebuild can index the
            // recorded members directly.
            if (m < objects.size()) {
                existing.push_back(m);
                bounds = bounds ? bounds->united(objects[m].shapes.shape.bounds()) : objects[m].shapes.shape.bounds();
            }
        }
        std::optional<shape::Point> top;
        std::optional<shape::Point> bottom;
        if (object.attachments) {
            for (const scene::Attachment& a : *object.attachments) {
                // The first Start and the first End attachment count; later ones with the same
                // role are ignored.
                if (a.role == scene::AnchorRole::Start && !top) {
                    top = a.point;
                } else if (a.role == scene::AnchorRole::End && !bottom) {
                    bottom = a.point;
                }
            }
        }
        const auto paint = paint_of(builder, object.id);
        // The rebuild needs all of these, so an arpeggio lacking any one is neither recorded nor
        // listed in `captured_arpeggios`.
        if (existing.empty() || !bounds || !top || !bottom || paint.empty()) {
            continue;
        }
        captured.push_back({existing, paint, object.id, *bounds, *top, *bottom});
        moves.captured_arpeggios.insert(object.id);
    }
    return captured;
}

namespace {

/// An arpeggio drawn with glyphs drawn again over its new span, with the same glyphs, size and direction: a wavy line
/// is repeated to the new length rather than stretched. None for an arpeggio drawn with lines.
std::optional<PaintList> repainted_arpeggio(const CrossStaffArpeggioRebuild& record, double top, double bottom,
                                            const metrics::EngravingMetrics& metrics) {
    // The first named glyph is taken as the repeated wiggle, and the first with a different name
    // as the arrow. An arpeggio with one glyph name throughout therefore has no arrow.
    const scene::TransformedGlyph* first = nullptr;
    std::optional<scene::GlyphName> second;
    for (const auto& [layer, colour, geometry] : record.paint) {
        const auto* glyph = std::get_if<scene::TransformedGlyph>(&geometry);
        if (glyph == nullptr || !glyph->name) {
            continue;
        }
        if (first == nullptr) {
            first = glyph;
        } else if (!second && *glyph->name != *first->name) {
            second = glyph->name;
        }
    }
    if (first == nullptr) {
        return std::nullopt;
    }
    notation::arpeggio::ResolvedArpeggio sign;
    sign.wiggle = first->name;
    sign.arrow = second;
    // The sign is drawn with turned glyphs, so its size is read from the off-diagonal term of the
    // transform, and the sign of the other one tells the direction.
    sign.scale = std::abs(first->transform.xy);
    sign.downward = first->transform.yx > 0.0;
    // One colour, that of the first piece, serves the whole sign. The front exists because the
    // capture skips arpeggios without paint.
    const std::optional<scene::Rgba> colour = std::get<1>(record.paint.front());
    PaintList paint;
    for (scene::PaintGeometry& glyph : notation::arpeggio::paint(sign, metrics, record.top.x, top, bottom)) {
        paint.emplace_back(scene::PaintLayer::Attached, colour, std::move(glyph));
    }
    return paint;
}

}  // namespace

// Stretches each captured arpeggio to the present extent of its noteheads, keeping how far it
// reached beyond them at either end.
void rebuild_cross_staff_arpeggios(scene::EngravingSceneBuilder& builder,
                                   std::span<const CrossStaffArpeggioRebuild> captured,
                                   const metrics::EngravingMetrics& metrics) {
    for (const CrossStaffArpeggioRebuild& record : captured) {
        std::optional<shape::Bounds> now;
        for (const ObjectId m : record.members) {
            const auto& b = builder.objects()[m].shapes.shape.bounds();
            now = now ? now->united(b) : b;
        }
        if (!now) {
            continue;
        }
        // Each end moves as far as the matching edge of the noteheads. If the noteheads spanned 12
        // to 48 and now span 12 to 88, an arpeggio from 10 to 50 becomes 10 to 90 and still
        // reaches 2 past them at both ends.
        const double new_top = record.top.y + (now->min_y - record.member_bounds.min_y);
        const double new_bottom = record.bottom.y + (now->max_y - record.member_bounds.max_y);
        // An empty or inverted span cannot be drawn, so the arpeggio stays as it is.
        if (new_top >= new_bottom) {
            continue;
        }
        // These anchors run along y, unlike those of tuplets, which run along x. With ends 10 and
        // 50 and shifts 0 and 40, a point at y = 30 moves by 20.
        WarpAnchors anchors{{record.top.y, new_top - record.top.y}, {record.bottom.y, new_bottom - record.bottom.y}};
        const auto shift = [anchors](shape::Point p) { return warp_shift(anchors, p.y); };
        // A repainted sign already lies over the new span, so the shift moves only its
        // attachments; an arpeggio drawn with lines has its old paint warped as well. If either
        // replacement fails, the arpeggio keeps its old form.
        if (const auto repainted = repainted_arpeggio(record, new_top, new_bottom, metrics)) {
            (void)replace_warped(builder, record.arpeggio, *repainted, shift, metrics);
        } else {
            (void)apply_warp(builder, record.arpeggio, record.paint, shift, metrics);
        }
    }
}

}  // namespace stavel_layout::pipeline
