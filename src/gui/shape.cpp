/*
 * Fills meshes with vertices and triangle indices, builds Shape values, and measures and moves
 * them. The factory functions each pick one alternative of the variant and leave an unused fill or
 * stroke at its default. Measuring and moving are visitors with one overload per alternative; a
 * ShapeList calls back into Shape for its children, so nesting works to any depth. The bounds feed
 * the culling in tessellate_shapes, while the Mesh methods collect the triangles that the
 * tessellator emits.
 */
#include "gui/shape.h"

#include <cmath>

#include "gui/text/layout.h"

namespace gui {

std::uint32_t Mesh::colored_vertex(Vec2 pos, Color color) {
    vertices.push_back({pos, kWhiteUv, color});
    return std::uint32_t(vertices.size() - 1);
}

void Mesh::add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    indices.push_back(a);
    indices.push_back(b);
    indices.push_back(c);
}

void Mesh::add_rect_with_uv(const Rect& rect, const Rect& uv, Color tint) {
    // Taken before the pushes, so the four corners become base to base + 3. With 4 vertices
    // present the triangles are 4,5,6 and 6,5,7, sharing the diagonal 5-6.
    auto base = std::uint32_t(vertices.size());
    vertices.push_back({rect.left_top(), uv.left_top(), tint});
    vertices.push_back({rect.right_top(), uv.right_top(), tint});
    vertices.push_back({rect.left_bottom(), uv.left_bottom(), tint});
    vertices.push_back({rect.right_bottom(), uv.right_bottom(), tint});
    add_triangle(base, base + 1, base + 2);
    add_triangle(base + 2, base + 1, base + 3);
}

// The other mesh's indices count from its own first vertex, so they are shifted by the vertices
// already here: after 10 vertices, its index 3 becomes 13. Textures are not compared; the caller
// must pair them.
void Mesh::append(const Mesh& other) {
    auto base = std::uint32_t(vertices.size());
    vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
    indices.reserve(indices.size() + other.indices.size());
    for (auto i : other.indices) {
        indices.push_back(base + i);
    }
}

void Mesh::translate(Vec2 d) {
    for (auto& v : vertices) {
        v.pos += d;
    }
}

Rect Mesh::bounds() const {
    // Starting from nothing means a mesh without vertices answers Rect::nothing() unchanged.
    Rect r = Rect::nothing();
    for (const auto& v : vertices) {
        r.extend_with(v.pos);
    }
    return r;
}

CornerRadius CornerRadius::rounded(float r) {
    // The negated test also catches NaN, which a plain r <= 0 would let through to the cast.
    if (!(r > 0)) {
        return {};
    }
    // Limited before the cast, because converting a float above 255 to uint8_t is undefined. 300
    // gives 255, 2.5 gives 3.
    float v = std::min(std::round(r), 255.0f);
    return same(std::uint8_t(v));
}

Shape Shape::rect_filled(const Rect& r, CornerRadius cr, Color fill) {
    return shape::Rect{r, cr, fill, {}, StrokeKind::Inside, 0};
}
Shape Shape::rect_stroke(const Rect& r, CornerRadius cr, Stroke stroke, StrokeKind kind) {
    return shape::Rect{r, cr, {}, stroke, kind, 0};
}
Shape Shape::circle_filled(Vec2 c, float radius, Color fill) {
    return shape::Circle{c, radius, fill, {}};
}
Shape Shape::circle_stroke(Vec2 c, float radius, Stroke stroke) {
    return shape::Circle{c, radius, {}, stroke};
}
Shape Shape::line_segment(Vec2 a, Vec2 b, Stroke stroke) {
    return shape::LineSegment{a, b, stroke};
}
Shape Shape::line(std::vector<Vec2> points, Stroke stroke) {
    return shape::Path{std::move(points), false, {}, stroke};
}
// The tessellator joins the last point to the first, so the start point need not be repeated.
Shape Shape::convex_polygon(std::vector<Vec2> points, Color fill, Stroke stroke) {
    return shape::Path{std::move(points), true, fill, stroke};
}

namespace {
// Boxes may be larger than the paint, which costs only time; a box that is too small would let
// culling drop a visible shape.
struct BoundsOf {
    gui::Rect operator()(const shape::Noop&) const { return gui::Rect::nothing(); }
    gui::Rect operator()(const shape::Rect& r) const {
        // Half the blur lies outside the outline. A Middle stroke is counted at full width, more
        // than the half it needs; the last point leaves room for the soft edge. Blur 8 with an
        // outside stroke of 2 grows by 4 + 2 + 1 = 7.
        float grow = r.blur_width * 0.5f + (r.stroke_kind == StrokeKind::Inside ? 0 : r.stroke.width) + 1;
        return r.rect.expand(grow);
    }
    gui::Rect operator()(const shape::Circle& c) const {
        // The stroke is centred on the outline, so its width is added once to the diameter. Radius
        // 10 with stroke 2 gives a side of 24.
        return gui::Rect::from_center_size(c.center, Vec2::splat(2 * c.radius + c.stroke.width + 2));
    }
    gui::Rect operator()(const shape::LineSegment& l) const {
        // Taking the minimum and maximum lets the end points come in either order.
        gui::Rect r{l.a.min(l.b), l.a.max(l.b)};
        return r.expand(l.stroke.width * 0.5f + 1);
    }
    gui::Rect operator()(const shape::Path& p) const {
        gui::Rect r = gui::Rect::nothing();
        for (auto q : p.points) {
            r.extend_with(q);
        }
        return r.expand(p.stroke.width * 0.5f + 1);
    }
    gui::Rect operator()(const shape::Text& t) const {
        if (!t.layout) {
            return gui::Rect::nothing();
        }
        gui::Rect r = t.layout->rect.translate(t.pos);
        if (t.angle != 0) {
            float s = std::max(r.width(), r.height());
            return gui::Rect::from_center_size(t.pos, Vec2::splat(2 * s + 2));
        }
        return r.expand(1);
    }
    gui::Rect operator()(const std::shared_ptr<const Mesh>& m) const { return m ? m->bounds() : gui::Rect::nothing(); }
    gui::Rect operator()(const ShapeList& l) const {
        gui::Rect r = gui::Rect::nothing();
        for (const auto& s : l) {
            r = r.union_with(s.visual_bounds());
        }
        return r;
    }
};

struct TranslateBy {
    Vec2 d;
    void operator()(shape::Noop&) const {}
    void operator()(shape::Rect& r) const { r.rect = r.rect.translate(d); }
    void operator()(shape::Circle& c) const { c.center += d; }
    void operator()(shape::LineSegment& l) const {
        l.a += d;
        l.b += d;
    }
    void operator()(shape::Path& p) const {
        for (auto& q : p.points) {
            q += d;
        }
    }
    void operator()(shape::Text& t) const { t.pos += d; }
    void operator()(std::shared_ptr<const Mesh>& m) const {
        if (!m) {
            return;
        }
        // The mesh is const and may be shared with other shapes, so the move is made on a copy and
        // only this shape's pointer changes. Each move therefore costs a copy of the whole mesh.
        auto copy = std::make_shared<Mesh>(*m);
        copy->translate(d);
        m = std::move(copy);
    }
    void operator()(ShapeList& l) const {
        for (auto& s : l) {
            s.translate(d);
        }
    }
};
}  // namespace

gui::Rect Shape::visual_bounds() const {
    return std::visit(BoundsOf{}, v);
}
void Shape::translate(Vec2 d) {
    std::visit(TranslateBy{d}, v);
}

}  // namespace gui
