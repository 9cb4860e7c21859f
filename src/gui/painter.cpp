/*
 * Turns drawing calls into shapes in one layer of the context. The drawing helpers build a shape
 * and pass it to add, which hands it on with the current clip rectangle after fading it, or puts a
 * Noop in its place when the painter is invisible. The shapes live in the context, so a painter is
 * a small value whose copies can change clip, layer or opacity without affecting the original.
 * Text is first laid out by the context's fonts and then added as a shape that shares the layout.
 */
#include "gui/painter.h"

#include <cmath>

#include "gui/context.h"

namespace gui {

// Only a pointer to the context is kept, so the context must outlive the painter and its copies.
Painter::Painter(Context& ctx, LayerId layer, Rect clip_rect) : ctx_(&ctx), layer_(layer), clip_rect_(clip_rect) {}

Painter Painter::with_clip_rect(Rect r) const {
    Painter p = *this;
    // Intersecting means a nested region cannot paint outside its parent: 0 to 100 cut with 50 to
    // 150 leaves 50 to 100.
    p.clip_rect_ = clip_rect_.intersect(r);
    return p;
}
Painter Painter::with_layer_id(LayerId layer) const {
    Painter p = *this;
    p.layer_ = layer;
    return p;
}
void Painter::multiply_opacity(float f) {
    // The clamp keeps a factor from raising the opacity: 0.5 followed by 2 stays 0.5, while 0.5
    // twice gives 0.25.
    opacity_ *= std::clamp(f, 0.0f, 1.0f);
}
Fonts& Painter::fonts() const {
    return ctx_->fonts();
}
float Painter::pixels_per_point() const {
    return ctx_->pixels_per_point();
}
float Painter::round_to_pixel(float v) const {
    float ppp = pixels_per_point();
    // At 1.5 pixels per point, 10.4 becomes 15.6, rounds to pixel 16 and returns as about 10.67.
    return std::round(v * ppp) / ppp;
}
Vec2 Painter::round_pos_to_pixels(Vec2 p) const {
    return {round_to_pixel(p.x), round_to_pixel(p.y)};
}

Color Painter::faded(Color c) const {
    return opacity_ >= 1 ? c : c.gamma_multiply(opacity_);
}

// Works on its own copy of the shape and picks the fields to fade by type; a type without a
// branch, such as Noop, passes unchanged.
Shape Painter::faded_shape(Shape s) const {
    if (opacity_ >= 1) {
        return s;
    }
    std::visit(
        [this](auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, shape::Rect> || std::is_same_v<T, shape::Circle> ||
                          std::is_same_v<T, shape::Path>) {
                v.fill = faded(v.fill);
                v.stroke.color = faded(v.stroke.color);
            } else if constexpr (std::is_same_v<T, shape::LineSegment>) {
                v.stroke.color = faded(v.stroke.color);
            } else if constexpr (std::is_same_v<T, shape::Text>) {
                // The layout is shared and const, so its glyphs cannot be recoloured here; the
                // factor travels with the shape instead.
                v.opacity *= opacity_;
            } else if constexpr (std::is_same_v<T, std::shared_ptr<const Mesh>>) {
                if (v) {
                    // Other holders may share this mesh, so the vertices are faded in a copy.
                    // Below full opacity this costs one mesh copy per call.
                    auto m = std::make_shared<Mesh>(*v);
                    for (auto& vert : m->vertices) {
                        vert.color = faded(vert.color);
                    }
                    v = std::move(m);
                }
            } else if constexpr (std::is_same_v<T, ShapeList>) {
                for (auto& c : v) {
                    // Only the leaves of a nested list are faded, so the opacity is applied once
                    // to each however deep it lies.
                    c = faded_shape(std::move(c));
                }
            }
        },
        s.v);
    return s;
}

ShapeIdx Painter::add(Shape shape) {
    if (!visible_) {
        // The Noop still takes a place in the layer, so the caller gets a real index even while
        // invisible.
        return ctx_->add_shape(layer_, clip_rect_, shape::Noop{});
    }
    return ctx_->add_shape(layer_, clip_rect_, faded_shape(std::move(shape)));
}

void Painter::extend(ShapeList shapes) {
    for (auto& s : shapes) {
        add(std::move(s));
    }
}

// The index must come from the same layer. The clip rectangle and opacity are those at this call,
// not those in force when the place was reserved; while invisible, the reserved place is left as
// it was.
void Painter::set(ShapeIdx idx, Shape shape) {
    if (!visible_) {
        return;
    }
    ctx_->set_shape(layer_, idx, clip_rect_, faded_shape(std::move(shape)));
}

void Painter::rect_filled(const Rect& r, CornerRadius cr, Color fill) {
    add(Shape::rect_filled(r, cr, fill));
}
void Painter::rect_stroke(const Rect& r, CornerRadius cr, Stroke stroke, StrokeKind kind) {
    add(Shape::rect_stroke(r, cr, stroke, kind));
}
void Painter::rect(const Rect& r, CornerRadius cr, Color fill, Stroke stroke, StrokeKind kind) {
    add(shape::Rect{r, cr, fill, stroke, kind, 0});
}
void Painter::circle_filled(Vec2 c, float radius, Color fill) {
    add(Shape::circle_filled(c, radius, fill));
}
void Painter::circle_stroke(Vec2 c, float radius, Stroke stroke) {
    add(Shape::circle_stroke(c, radius, stroke));
}
void Painter::line_segment(Vec2 a, Vec2 b, Stroke stroke) {
    add(Shape::line_segment(a, b, stroke));
}
void Painter::line(std::vector<Vec2> points, Stroke stroke) {
    add(Shape::line(std::move(points), stroke));
}
void Painter::mesh(Mesh m) {
    add(Shape(std::move(m)));
}
void Painter::image(TextureId texture, const Rect& rect, const Rect& uv, Color tint) {
    // A mesh carries a single texture, so each image gets a mesh of its own.
    Mesh m;
    m.texture = texture;
    m.add_rect_with_uv(rect, uv, tint);
    add(Shape(std::move(m)));
}

std::shared_ptr<const TextLayout> Painter::layout(std::string text, const FontId& font, Color color,
                                                  float wrap_width) const {
    return fonts().layout(std::move(text), font, color, wrap_width);
}
std::shared_ptr<const TextLayout> Painter::layout_no_wrap(std::string text, const FontId& font, Color color) const {
    return fonts().layout_no_wrap(std::move(text), font, color);
}
std::shared_ptr<const TextLayout> Painter::layout_job(LayoutJob job) const {
    return fonts().layout_job(std::move(job));
}

void Painter::galley(Vec2 pos, std::shared_ptr<const TextLayout> layout, Color fallback) {
    if (!layout || layout->is_empty()) {
        return;
    }
    // The final 1 is the text's own opacity, which faded_shape multiplies by the painter's.
    add(shape::Text{pos, std::move(layout), fallback, {}, 0, 1});
}
void Painter::galley_with_override_text_color(Vec2 pos, std::shared_ptr<const TextLayout> layout, Color color) {
    if (!layout || layout->is_empty()) {
        return;
    }
    // The colour is given both as fallback and as override, so it also replaces colours set within
    // the layout.
    add(shape::Text{pos, std::move(layout), color, color, 0, 1});
}
void Painter::rotated_galley(Vec2 pos, std::shared_ptr<const TextLayout> layout, Color fallback, float angle) {
    if (!layout || layout->is_empty()) {
        return;
    }
    add(shape::Text{pos, std::move(layout), fallback, {}, angle, 1});
}

// The rectangle follows from the layout's size, so it is returned even for empty text, for which
// galley adds nothing.
Rect Painter::text(Vec2 pos, Align2 anchor, std::string text, const FontId& font, Color color) {
    auto l = layout_no_wrap(std::move(text), font, color);
    Rect r = Rect::from_anchor(pos, anchor, l->size());
    galley(r.min, l, color);
    return r;
}

}  // namespace gui
