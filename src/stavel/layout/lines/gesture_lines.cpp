/*
 * Turns a gesture's strokes and optional label into one scene object. Shapes and paint are
 * gathered side by side, the strokes first because the label is placed from their combined box;
 * the object is then inserted, and its id is needed for the paint and relationships that follow.
 */
#include "stavel/layout/lines/gesture_lines.h"

#include <tuple>

#include "stavel/layout/scene/scene_shapes.h"

namespace stavel_layout::lines {

std::optional<ObjectId> insert_gesture_lines_keyed(scene::EngravingSceneBuilder& builder, GestureLine line,
                                                   const metrics::EngravingMetrics& font) {
    using scene::PaintLayer;
    std::vector<shape::EngravingShape> shapes;
    scene::append_stroke_shapes(line.strokes, shapes);
    std::vector<std::tuple<PaintLayer, std::optional<scene::Rgba>, scene::PaintGeometry>> paint;
    paint.reserve(line.strokes.size() + 1);
    for (const LineSegment& stroke : line.strokes) {
        paint.emplace_back(PaintLayer::Attached, line.colour, stroke);
    }
    if (line.label) {
        const auto strokes = shape::EngravingShape::combined(shapes);
        if (!strokes) {
            return std::nullopt;
        }
        const shape::Bounds& box = strokes->bounds();
        // Centres the label on the strokes: for a box from 2 to 6 and a width of 1 the text starts
        // at (2 + 6 - 1) / 2 = 3.5 and ends at 4.5. Smaller y is higher, so the lift is subtracted
        // from `min_y`. If no text geometry comes back, the line goes in without its label.
        const double width = font.shape_text(*line.label, kGestureLabelSize).advance_x;
        if (auto text = scene::positioned_text_geometry(font, *line.label, (box.min_x + box.max_x - width) / 2.0,
                                                        box.min_y - kGestureLabelLift, kGestureLabelSize)) {
            shapes.push_back(std::move(text->shape));
            paint.emplace_back(PaintLayer::Text, line.colour, std::move(text->paint));
        }
    }
    auto whole = shape::EngravingShape::combined(shapes);
    if (!whole) {
        return std::nullopt;
    }
    const shape::Bounds box = whole->bounds();
    const double middle = (box.min_y + box.max_y) / 2.0;
    auto attachments = shape::share<scene::Attachment>({
        {{box.min_x, middle}, scene::AnchorRole::Start, scene::AnchorSource::Automatic},
        {{box.max_x, middle}, scene::AnchorRole::End, scene::AnchorSource::Automatic},
    });
    // A braced list is evaluated left to right, so the copy of `whole` is taken before it is moved
    // from; swapping the two would copy a moved-from shape.
    const auto id =
        builder.insert_object(line.key, line.object_class, line.owner, {*whole, std::move(*whole)},
                              std::move(attachments), {.movement = scene::Movement::Fixed, .authored = line.authored});
    if (!id) {
        return std::nullopt;
    }
    if (!builder.replace_owned_paint_styled(*id, paint)) {
        return std::nullopt;
    }
    // The new line is the source of these relationships but the target of the anchor's below.
    // Their results are dropped: a relationship that is not recorded does not undo the line.
    for (const ObjectId related : line.related) {
        (void)builder.push_relationship(scene::RelationshipKind::AttachedTo, *id, related);
    }
    if (line.anchor) {
        (void)builder.push_relationship(line.anchor->first, line.anchor->second, *id);
    }
    return id;
}

}  // namespace stavel_layout::lines
