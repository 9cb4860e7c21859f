/*
 * Rebuilds a hairpin already in the scene between new ends. The new ends are worked out from the
 * anchors and the ink bounds, then each painted polygon is stretched along x and each glyph is
 * shifted whole. New shapes, paint and anchors are collected in local lists first, and the builder
 * is written to only in the last two calls, so a refusal on the way leaves the object as it was.
 * Shape and paint are made from the same moved points and must stay in step.
 */
#include "stavel/layout/annotations/hairpin_shortening.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "stavel/layout/prepare/shape_cache.h"

namespace stavel_layout::annotations {

namespace {

// Gives the first attachment with the role, or null when there is none. The pointer reaches into
// the object's own attachment list, so it must not outlive that list.
const scene::Attachment* anchor_of(const scene::PlacedObject& object, scene::AnchorRole role) {
    for (const scene::Attachment& attachment : *object.attachments) {
        if (attachment.role == role) {
            return &attachment;
        }
    }
    return nullptr;
}

// Wraps a point list as a shape through polygon, component and geometry; the result is empty as
// soon as one of these steps refuses its input.
std::optional<shape::EngravingShape> polygon_shape(const shape::SharedList<shape::Point>& points) {
    auto polygon = shape::ConvexPolygon::make(points);
    if (!polygon) {
        return std::nullopt;
    }
    auto component = shape::ShapeComponent::make(std::make_shared<const shape::ShapePrimitive>(std::move(*polygon)),
                                                 shape::ShapeTransform{});
    auto geometry = component ? shape::ShapeGeometry::make(std::move(*component)) : std::nullopt;
    if (!geometry) {
        return std::nullopt;
    }
    return shape::EngravingShape::local(std::make_shared<const shape::ShapeGeometry>(std::move(*geometry)));
}

}  // namespace

bool shorten_chain_hairpin(scene::EngravingSceneBuilder& builder, collision::ObjectId hairpin,
                           std::optional<double> start_bound, std::optional<double> end_bound, double minimum_length,
                           const metrics::EngravingMetrics& metrics) {
    if (hairpin >= builder.objects().size()) {
        return false;
    }
    const scene::PlacedObject& object = builder.objects()[hairpin];
    const scene::Attachment* start = anchor_of(object, scene::AnchorRole::Start);
    const scene::Attachment* end = anchor_of(object, scene::AnchorRole::End);
    if (start == nullptr || end == nullptr) {
        return false;
    }
    const double s = start->point.x;
    const double e = end->point.x;
    const double left = object.shapes.shape.bounds().min_x;
    const double right = object.shapes.shape.bounds().max_x;
    // A bound applies to the ink, not to the anchor, so the distance between the two is added
    // back. With the anchor at 10, ink from 9.9 and a bound of 12, the new start is 12.1. The max
    // here and the min below keep the ends from moving outward.
    const double new_s = start_bound ? std::max(*start_bound + (s - left), s) : s;
    const double new_e = end_bound ? std::min(*end_bound + (e - right), e) : e;
    // Written as a negation so that a NaN length is refused too. It also keeps the divisor in
    // `remap` above zero.
    if (!(e - s > 1e-9) || new_e - new_s < minimum_length) {
        return false;
    }
    if (new_s == s && new_e == e) {
        return true;
    }
    // Linear map taking s to new_s and e to new_e. With ends 10 and 20 and a new start of 12, x =
    // 15 becomes 12 + 5 * 8 / 10 = 16.
    const auto remap = [&](double x) { return new_s + (x - s) * (new_e - new_s) / (e - s); };

    prepare::ShapeCache cache;
    std::vector<shape::EngravingShape> shapes;
    std::vector<std::tuple<scene::PaintLayer, std::optional<scene::Rgba>, scene::PaintGeometry>> paint;
    for (const scene::PaintPrimitive& primitive : builder.paint(hairpin)) {
        if (const auto* points = std::get_if<shape::SharedList<shape::Point>>(&primitive.geometry)) {
            std::vector<shape::Point> moved;
            for (const shape::Point& p : **points) {
                // Heights stay as they are, so the openings at both ends are kept and only the
                // slope of the edges changes.
                moved.push_back({remap(p.x), p.y});
            }
            auto shared = shape::share(std::move(moved));
            auto rebuilt = polygon_shape(shared);
            if (!rebuilt) {
                return false;
            }
            shapes.push_back(std::move(*rebuilt));
            paint.emplace_back(primitive.layer, primitive.colour, shared);
        } else if (const auto* glyph = std::get_if<scene::Glyph>(&primitive.geometry)) {
            const prepare::PreparedGlyph prepared = cache.glyph(metrics, *glyph->name);
            const shape::Bounds box = prepared.metrics.bounds();
            // The middle of the glyph's box in scene coordinates, used below to choose the nearer
            // end. The glyph is moved by that end's shift and never stretched.
            const double centre = glyph->origin.x + glyph->size * (box.min_x + box.max_x) / 2.0;
            // The niente circle travels with the end it stands at.
            const double shift = std::abs(centre - s) < std::abs(centre - e) ? new_s - s : new_e - e;
            scene::Glyph moved = *glyph;
            moved.origin.x += shift;
            auto rebuilt = prepare::placed_glyph_shape(prepared, moved.size, moved.origin);
            if (!rebuilt) {
                return false;
            }
            shapes.push_back(std::move(*rebuilt));
            paint.emplace_back(primitive.layer, primitive.colour, moved);
        } else {
            return false;
        }
    }
    auto combined = shape::EngravingShape::union_of(shapes);
    if (!combined) {
        return false;
    }
    // The anchors go through the same map, so a later call measures from the ends now drawn.
    std::vector<scene::Attachment> anchors;
    for (const scene::Attachment& attachment : *object.attachments) {
        scene::Attachment moved = attachment;
        moved.point.x = remap(attachment.point.x);
        anchors.push_back(moved);
    }
    // `object` is read for the last time just above; nothing may use it once its geometry is
    // replaced.
    builder.replace_object_geometry(hairpin, {*combined, *combined}, shape::share(std::move(anchors)));
    return builder.replace_owned_paint_styled(hairpin, paint);
}

}  // namespace stavel_layout::annotations
