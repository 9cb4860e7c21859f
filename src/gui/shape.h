// The painter's vocabulary: shapes that widgets add and the tessellator turns into triangles.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "gui/color.h"
#include "gui/geometry.h"

namespace gui {

class TextLayout;

/// A texture known to the renderer: the font atlas (id 0), an image loaded through the context, or a texture
/// the desktop layer registered for its own drawing (a rendered score page).
struct TextureId {
    enum class Kind : std::uint8_t { Managed, User };
    Kind kind = Kind::Managed;
    std::uint64_t value = 0;
    static constexpr TextureId font_atlas() { return {}; }
    constexpr auto operator<=>(const TextureId&) const = default;
};

/// The position in the font atlas texture that is pure white; plain coloured triangles sample it.
inline constexpr Vec2 kWhiteUv{0, 0};

struct Vertex {
    Vec2 pos;
    /// Normalised texture coordinate.
    Vec2 uv;
    Color color;
};

/// Indexed triangles on one texture.
struct Mesh {
    std::vector<std::uint32_t> indices;
    std::vector<Vertex> vertices;
    TextureId texture;

    [[nodiscard]] bool is_empty() const { return indices.empty(); }
    /// Adds a vertex with the atlas's white texel, answering its index.
    std::uint32_t colored_vertex(Vec2 pos, Color color);
    void add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    /// Two triangles covering `rect`, sampling `uv` of the texture, tinted.
    void add_rect_with_uv(const Rect& rect, const Rect& uv, Color tint);
    /// Appends another mesh on the same texture.
    void append(const Mesh& other);
    void translate(Vec2 d);
    [[nodiscard]] Rect bounds() const;
};

struct Stroke {
    float width = 0;
    Color color;
    [[nodiscard]] bool is_empty() const { return width <= 0 || color.is_transparent(); }
    constexpr bool operator==(const Stroke&) const = default;
};

/// Where the stroke of a closed shape lies relative to its outline.
enum class StrokeKind : std::uint8_t { Inside, Middle, Outside };

/// Radii of the four corners in whole points.
struct CornerRadius {
    std::uint8_t nw = 0, ne = 0, sw = 0, se = 0;
    static constexpr CornerRadius same(std::uint8_t r) { return {r, r, r, r}; }
    /// A float radius rounded to the nearest whole point (halves away from zero), clamped to 0..255.
    static CornerRadius rounded(float r);
    [[nodiscard]] constexpr bool is_zero() const { return nw == 0 && ne == 0 && sw == 0 && se == 0; }
    constexpr bool operator==(const CornerRadius&) const = default;
};

/// A soft shadow under a frame or a window.
struct Shadow {
    Vec2 offset;
    float blur = 0;
    float spread = 0;
    Color color;
    [[nodiscard]] bool is_none() const { return color.is_transparent(); }
};

namespace shape {
/// Keeps a place in the shape list that is filled later (a frame drawn behind content laid out after it).
struct Noop {};
struct Rect {
    gui::Rect rect;
    CornerRadius corner_radius;
    Color fill;
    Stroke stroke;
    StrokeKind stroke_kind = StrokeKind::Inside;
    /// Width over which the edges fade out; 0 gives a crisp anti-aliased edge.
    float blur_width = 0;
};
struct Circle {
    Vec2 center;
    float radius = 0;
    Color fill;
    Stroke stroke;
};
struct LineSegment {
    Vec2 a, b;
    Stroke stroke;
};
/// An open or closed polyline; a closed one may be filled (convex outlines only).
struct Path {
    std::vector<Vec2> points;
    bool closed = false;
    Color fill;
    Stroke stroke;
};
/// Laid-out text drawn with its top-left corner at `pos`, turned by `angle` (radians, clockwise on screen)
/// around that corner. Glyphs without a colour of their own take `fallback_color`; `override_color`, when not
/// transparent, replaces every glyph's colour.
struct Text {
    Vec2 pos;
    std::shared_ptr<const TextLayout> layout;
    Color fallback_color;
    Color override_color;
    float angle = 0;
    float opacity = 1;
};
}  // namespace shape

struct Shape;
using ShapeList = std::vector<Shape>;

/// One drawable shape. A list of shapes is itself a shape (a compound that takes one place in the list).
struct Shape {
    using Variant = std::variant<shape::Noop, shape::Rect, shape::Circle, shape::LineSegment, shape::Path, shape::Text,
                                 std::shared_ptr<const Mesh>, ShapeList>;
    Variant v;

    Shape() = default;
    template <class T>
    requires std::is_constructible_v<Variant, T&&> Shape(T&& value)
        : v(std::forward<T>(value)) {}  // NOLINT: shapes convert implicitly, as values do
    Shape(Mesh mesh) : v(std::make_shared<const Mesh>(std::move(mesh))) {}  // NOLINT

    static Shape rect_filled(const Rect& r, CornerRadius cr, Color fill);
    static Shape rect_stroke(const Rect& r, CornerRadius cr, Stroke stroke, StrokeKind kind = StrokeKind::Inside);
    static Shape circle_filled(Vec2 c, float radius, Color fill);
    static Shape circle_stroke(Vec2 c, float radius, Stroke stroke);
    static Shape line_segment(Vec2 a, Vec2 b, Stroke stroke);
    static Shape line(std::vector<Vec2> points, Stroke stroke);
    static Shape convex_polygon(std::vector<Vec2> points, Color fill, Stroke stroke);

    [[nodiscard]] bool is_noop() const { return std::holds_alternative<shape::Noop>(v); }
    /// The area the shape may paint, for culling; strokes and blur included.
    [[nodiscard]] gui::Rect visual_bounds() const;
    /// Moves the shape by `d` points.
    void translate(Vec2 d);
};

}  // namespace gui
