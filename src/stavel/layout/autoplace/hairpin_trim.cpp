/*
 * Shortens hairpins that run into words on the same staff. One walk over the scene collects the
 * bounds of the words by staff and the ids of the hairpins; then each hairpin gets a new start or
 * end from the words it overlaps, its painted polygons are cut there, and its shape and anchors
 * are rebuilt from the result. Changes are written to the builder only after the pieces have been
 * computed, so a hairpin that fails a step on the way keeps its old geometry.
 */
#include "stavel/layout/autoplace/hairpin_trim.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "stavel/layout/autoplace/pair_measure.h"
#include "stavel/layout/autoplace/staff_bands.h"
#include "stavel/layout/prepare/stroke_shape.h"

namespace stavel_layout::autoplace {

namespace {

using collision::ObjectClass;
using collision::ObjectId;
using scene::AnchorRole;
using scene::PlacedObject;
using shape::EngravingShape;

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// The result points into the object's own attachment list and is null when the list is absent or
// has no such role.
const scene::Attachment* first_anchor(const PlacedObject& object, AnchorRole role) {
    if (!object.attachments) {
        return nullptr;
    }
    for (const scene::Attachment& a : *object.attachments) {
        if (a.role == role) {
            return &a;
        }
    }
    return nullptr;
}

}  // namespace

void trim_hairpin_span(scene::EngravingSceneBuilder& builder, double gap, double minimum_length) {
    std::map<StaffKey, std::vector<shape::Bounds>> words;
    std::vector<ObjectId> hairpins;
    for (const PlacedObject& object : builder.objects()) {
        if (object.object_class == ObjectClass::Hairpin) {
            hairpins.push_back(object.id);
        } else if (object.object_class == ObjectClass::Text && is_words(object)) {
            words[staff_key_of(object.owner)].push_back(object.shapes.clearance_shape.bounds());
        }
    }
    // The ids were gathered beforehand, so the object list is not being walked while geometry is
    // replaced.
    for (const ObjectId id : hairpins) {
        const PlacedObject& hairpin = builder.objects()[id];
        const auto staff = words.find(staff_key_of(hairpin.owner));
        if (staff == words.end()) {
            continue;
        }
        const shape::Bounds h = hairpin.shapes.clearance_shape.bounds();
        double start_limit = -std::numeric_limits<double>::infinity();
        double end_limit = std::numeric_limits<double>::infinity();
        for (const shape::Bounds& w : staff->second) {
            // The comparisons are strict, so words that merely touch the hairpin's box do not
            // shorten it.
            const bool overlaps = w.min_x < h.max_x && h.min_x < w.max_x && w.min_y < h.max_y && h.min_y < w.max_y;
            if (!overlaps) {
                continue;
            }
            // Words that begin inside the hairpin and reach its end pull the end back; other
            // overlaps push the start forward. For a hairpin from 10 to 30 and a gap of 1, words
            // from 24 to 34 give an end of 23, and words from 15 to 20 give a start of 21.
            if (w.min_x > h.min_x && w.max_x >= h.max_x) {
                end_limit = std::min(end_limit, w.min_x);
            } else {
                start_limit = std::max(start_limit, w.max_x);
            }
        }
        double start = h.min_x;
        double end = h.max_x;
        bool start_moved = false;
        bool end_moved = false;
        if (std::isfinite(start_limit) && start_limit + gap > h.min_x) {
            start = start_limit + gap;
            start_moved = true;
        }
        if (std::isfinite(end_limit) && end_limit - gap < h.max_x) {
            end = end_limit - gap;
            end_moved = true;
        }
        // A hairpin that would become too short keeps its full length. Words covering the whole
        // hairpin usually end here, as the start then lands beyond the end.
        if ((!start_moved && !end_moved) || end - start < minimum_length) {
            continue;
        }
        const auto& paint = builder.paint(id);
        std::vector<std::pair<scene::PaintLayer, shape::SharedList<Point>>> clipped;
        bool all_polygons = true;
        for (const scene::PaintPrimitive& primitive : paint) {
            const auto* polygon = std::get_if<shape::SharedList<Point>>(&primitive.geometry);
            if (polygon == nullptr || !*polygon) {
                // Only polygons can be cut, so one primitive of another kind leaves the whole
                // hairpin as it was.
                all_polygons = false;
                break;
            }
            // The first cut limits the polygon at the start, the second at the end. A polygon with
            // nothing left is dropped, and its layer stays paired with those that remain.
            auto right = clip_polygon_half_plane(**polygon, true, start);
            auto both = right ? clip_polygon_half_plane(**right, false, end) : std::nullopt;
            if (both) {
                clipped.emplace_back(primitive.layer, std::move(*both));
            }
        }
        if (!all_polygons || clipped.empty()) {
            continue;
        }
        std::vector<EngravingShape> shapes;
        bool built = true;
        for (const auto& [layer, points] : clipped) {
            auto piece = prepare::polygon_shape(points);
            if (!piece) {
                built = false;
                break;
            }
            shapes.push_back(std::move(*piece));
        }
        auto combined = built ? EngravingShape::union_of(shapes) : std::nullopt;
        if (!combined) {
            continue;
        }
        shape::SharedList<scene::Attachment> attachments = hairpin.attachments;
        const scene::Attachment* first = first_anchor(hairpin, AnchorRole::Start);
        const scene::Attachment* last = first_anchor(hairpin, AnchorRole::End);
        // Both anchors are needed, and they must be apart in x, because the interpolation divides
        // by that distance.
        if (first != nullptr && last != nullptr && first->point.x + kEpsilon < last->point.x) {
            const Point a = first->point;
            const Point b = last->point;
            // Keeps a moved anchor on the line between the old ones: from (10, 2) to (30, 6), a
            // start at 15 gives t = 0.25 and y = 3. The clamp holds y between the two anchors'
            // heights.
            const auto along = [&](double x) {
                const double t = std::clamp((x - a.x) / (b.x - a.x), 0.0, 1.0);
                return Point{x, a.y + (b.y - a.y) * t};
            };
            // The list is shared, so the anchors are changed in a copy.
            std::vector<scene::Attachment> moved(hairpin.attachments->begin(), hairpin.attachments->end());
            for (scene::Attachment& attachment : moved) {
                if (attachment.role == AnchorRole::Start && start_moved) {
                    attachment.point = along(start);
                } else if (attachment.role == AnchorRole::End && end_moved) {
                    attachment.point = along(end);
                }
            }
            attachments = shape::share(std::move(moved));
        }
        // Paint is replaced only once the new geometry has been accepted, so a refused shape does
        // not leave a shortened drawing behind.
        if (builder.replace_object_geometry(id, {*combined, *combined}, attachments)) {
            (void)builder.replace_owned_paint(id, clipped);
        }
    }
}

}  // namespace stavel_layout::autoplace
