// Adds shapes to one layer of the frame, clipped to a rectangle and faded by the region's opacity.
#pragma once

#include <memory>
#include <string>

#include "gui/color.h"
#include "gui/geometry.h"
#include "gui/layer.h"
#include "gui/shape.h"
#include "gui/text/layout.h"

namespace gui {

class Context;
class Fonts;

/// Index of a shape in its layer's list, so that a placeholder can be filled after later shapes.
struct ShapeIdx {
    std::size_t index = 0;
};

class Painter {
  public:
    Painter(Context& ctx, LayerId layer, Rect clip_rect);

    [[nodiscard]] Context& ctx() const { return *ctx_; }
    [[nodiscard]] LayerId layer_id() const { return layer_; }
    [[nodiscard]] Rect clip_rect() const { return clip_rect_; }
    void set_clip_rect(Rect r) { clip_rect_ = r; }
    /// A copy that paints into the same layer with a smaller clip rectangle.
    [[nodiscard]] Painter with_clip_rect(Rect r) const;
    /// A copy that paints into another layer.
    [[nodiscard]] Painter with_layer_id(LayerId layer) const;
    [[nodiscard]] bool is_visible() const { return visible_; }
    void set_invisible() { visible_ = false; }
    /// Colours of shapes added from now on are taken at this opacity (multiplied with the current one).
    void multiply_opacity(float f);
    [[nodiscard]] float opacity() const { return opacity_; }
    [[nodiscard]] Fonts& fonts() const;
    [[nodiscard]] float pixels_per_point() const;
    /// Rounds a coordinate to the nearest physical pixel (crisp one-pixel lines sit on pixel centres).
    [[nodiscard]] float round_to_pixel(float v) const;
    [[nodiscard]] Vec2 round_pos_to_pixels(Vec2 p) const;

    ShapeIdx add(Shape shape);
    void extend(ShapeList shapes);
    /// Adds an empty shape whose place `set` fills later.
    ShapeIdx add_placeholder() { return add(shape::Noop{}); }
    /// Replaces the shape at a place reserved earlier in this layer.
    void set(ShapeIdx idx, Shape shape);

    void rect_filled(const Rect& r, CornerRadius cr, Color fill);
    void rect_stroke(const Rect& r, CornerRadius cr, Stroke stroke, StrokeKind kind = StrokeKind::Inside);
    void rect(const Rect& r, CornerRadius cr, Color fill, Stroke stroke, StrokeKind kind = StrokeKind::Inside);
    void circle_filled(Vec2 c, float radius, Color fill);
    void circle_stroke(Vec2 c, float radius, Stroke stroke);
    void line_segment(Vec2 a, Vec2 b, Stroke stroke);
    void line(std::vector<Vec2> points, Stroke stroke);
    void hline(float x0, float x1, float y, Stroke stroke) { line_segment({x0, y}, {x1, y}, stroke); }
    void vline(float x, float y0, float y1, Stroke stroke) { line_segment({x, y0}, {x, y1}, stroke); }
    void mesh(Mesh m);
    /// Draws a texture over `rect` sampling `uv`, tinted (white leaves the image as it is).
    void image(TextureId texture, const Rect& rect, const Rect& uv, Color tint);

    /// Lays out text (cached) in one font and colour.
    [[nodiscard]] std::shared_ptr<const TextLayout> layout(std::string text, const FontId& font, Color color,
                                                           float wrap_width) const;
    [[nodiscard]] std::shared_ptr<const TextLayout> layout_no_wrap(std::string text, const FontId& font,
                                                                   Color color) const;
    [[nodiscard]] std::shared_ptr<const TextLayout> layout_job(LayoutJob job) const;
    /// Draws laid-out text with its top-left corner at `pos`; `fallback` colours glyphs that have none.
    void galley(Vec2 pos, std::shared_ptr<const TextLayout> layout, Color fallback);
    void galley_with_override_text_color(Vec2 pos, std::shared_ptr<const TextLayout> layout, Color color);
    /// Laid-out text turned by `angle` radians (clockwise on screen) around `pos`.
    void rotated_galley(Vec2 pos, std::shared_ptr<const TextLayout> layout, Color fallback, float angle);
    /// Lays out and draws one line of text anchored at `pos`; answers its rectangle.
    Rect text(Vec2 pos, Align2 anchor, std::string text, const FontId& font, Color color);

  private:
    Color faded(Color c) const;
    Shape faded_shape(Shape s) const;

    Context* ctx_;
    LayerId layer_;
    Rect clip_rect_;
    float opacity_ = 1;
    bool visible_ = true;
};

}  // namespace gui
