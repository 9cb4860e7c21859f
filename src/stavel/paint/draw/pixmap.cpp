// The CPU rasteriser is Cairo; only this file sees it. Cairo keeps pixels as native-endian 32-bit words with
// premultiplied alpha, which the accessors turn into bytes in red, green, blue, alpha order.
#include "stavel/paint/draw/pixmap.h"

#include <cairo.h>

#include <climits>
#include <cmath>
#include <cstring>

namespace stavel_paint::draw {

Colour Colour::from_rgba(Rgba rgba) {
    return {static_cast<float>(rgba.red) / 255.0f, static_cast<float>(rgba.green) / 255.0f,
            static_cast<float>(rgba.blue) / 255.0f, static_cast<float>(rgba.alpha) / 255.0f};
}

// ---- RasterPath ----

void RasterPath::move_to(Point to) {
    // Verbs and points are two lists with no index between them: a reader walks the verbs and
    // takes one point for a move or line, two for a quadratic, three for a cubic and none for a
    // close. Each builder must push exactly that many, or replay pairs all later points with the
    // wrong verbs.
    verbs_.push_back(Verb::Move);
    points_.push_back(to);
}

void RasterPath::line_to(Point to) {
    verbs_.push_back(Verb::Line);
    points_.push_back(to);
}

void RasterPath::quad_to(Point control, Point to) {
    verbs_.push_back(Verb::Quad);
    points_.push_back(control);
    points_.push_back(to);
}

void RasterPath::cubic_to(Point control1, Point control2, Point to) {
    verbs_.push_back(Verb::Cubic);
    points_.push_back(control1);
    points_.push_back(control2);
    points_.push_back(to);
}

void RasterPath::close() {
    verbs_.push_back(Verb::Close);
}

// Joining both lists end to end keeps verbs and points in step. No move is inserted, so an
// appended path that begins with a line or curve continues from where this one ended.
void RasterPath::append(const RasterPath& other) {
    verbs_.insert(verbs_.end(), other.verbs_.begin(), other.verbs_.end());
    points_.insert(points_.end(), other.points_.begin(), other.points_.end());
}

bool RasterPath::drawable() const {
    bool has_segment = false;
    for (const Verb verb : verbs_) {
        has_segment = has_segment || verb == Verb::Line || verb == Verb::Quad || verb == Verb::Cubic;
    }
    if (!has_segment) {
        return false;
    }
    // Control points and the points of moves are checked too, so one NaN or infinite coordinate
    // rejects the whole path and not just its segment.
    for (const Point& p : points_) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            return false;
        }
    }
    return true;
}

// ---- Pixmap ----

namespace {

/// Hands the path to Cairo. A quadratic becomes the cubic with the same curve; one without a current point starts
/// at its control point.
void replay(cairo_t* cr, const RasterPath& path) {
    cairo_new_path(cr);
    const std::vector<Point>& points = path.points();
    std::size_t at = 0;
    // Cairo's current point is mirrored here because converting a quadratic needs its start.
    // `subpath_start` is the point a close returns to. Both stay empty until a verb brings a
    // point.
    std::optional<Point> current;
    std::optional<Point> subpath_start;
    for (const RasterPath::Verb verb : path.verbs()) {
        switch (verb) {
            case RasterPath::Verb::Move: {
                const Point p = points[at++];
                cairo_move_to(cr, p.x, p.y);
                current = p;
                subpath_start = p;
                break;
            }
            case RasterPath::Verb::Line: {
                const Point p = points[at++];
                cairo_line_to(cr, p.x, p.y);
                if (!subpath_start) {
                    subpath_start = p;
                }
                current = p;
                break;
            }
            case RasterPath::Verb::Quad: {
                const Point c = points[at++];
                const Point p = points[at++];
                if (!current) {
                    cairo_move_to(cr, c.x, c.y);
                    current = c;
                    subpath_start = c;
                }
                // Each cubic control lies two thirds of the way from an end point to the
                // quadratic's control. From (0, 0) with control (3, 3) to (6, 0), the controls
                // become (2, 2) and (4, 2).
                const Point from = *current;
                const double two_thirds = 2.0 / 3.0;
                cairo_curve_to(cr, from.x + two_thirds * (c.x - from.x), from.y + two_thirds * (c.y - from.y),
                               p.x + two_thirds * (c.x - p.x), p.y + two_thirds * (c.y - p.y), p.x, p.y);
                current = p;
                break;
            }
            case RasterPath::Verb::Cubic: {
                const Point c1 = points[at++];
                const Point c2 = points[at++];
                const Point p = points[at++];
                // With no current point Cairo starts the curve at its first control point, so a
                // later close returns there.
                if (!subpath_start) {
                    subpath_start = c1;
                }
                cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, p.x, p.y);
                current = p;
                break;
            }
            case RasterPath::Verb::Close:
                cairo_close_path(cr);
                // Cairo also goes back to the subpath's start on a close, so a quadratic that
                // follows without a move begins there.
                current = subpath_start;
                break;
        }
    }
}

void set_source(cairo_t* cr, Colour colour, bool anti_alias) {
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, colour.alpha);
    cairo_set_antialias(cr, anti_alias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

}  // namespace

// Owns both Cairo handles. When `create` gives up after the surface fails, there is no context yet
// and `cr` is still null.
struct Pixmap::State {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;

    ~State() {
        if (cr != nullptr) {
            cairo_destroy(cr);
        }
        if (surface != nullptr) {
            cairo_surface_destroy(surface);
        }
    }
};

Pixmap::Pixmap(std::unique_ptr<State> state, std::uint32_t width, std::uint32_t height)
    : state_(std::move(state)), width_(width), height_(height) {}
// Defined here, where State is complete, because the unique_ptr must be able to delete it. A
// moved-from pixmap keeps its width and height but has no State, so it must not be drawn on or
// read.
Pixmap::Pixmap(Pixmap&&) noexcept = default;
Pixmap& Pixmap::operator=(Pixmap&&) noexcept = default;
Pixmap::~Pixmap() = default;

std::optional<Pixmap> Pixmap::create(std::uint32_t width, std::uint32_t height) {
    // Cairo takes int sizes, so the INT_MAX test must come before the casts. A smaller size can
    // still be too large for Cairo, which reports it through the surface status.
    if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX) {
        return std::nullopt;
    }
    auto state = std::make_unique<State>();
    state->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
    if (cairo_surface_status(state->surface) != CAIRO_STATUS_SUCCESS) {
        return std::nullopt;
    }
    state->cr = cairo_create(state->surface);
    if (cairo_status(state->cr) != CAIRO_STATUS_SUCCESS) {
        return std::nullopt;
    }
    // These settings stay on the context for the pixmap's life; the fill and stroke methods rely
    // on them and do not set them again.
    cairo_set_fill_rule(state->cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_line_join(state->cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(state->cr, 4.0);
    return Pixmap(std::move(state), width, height);
}

void Pixmap::fill(Colour colour) {
    cairo_t* cr = state_->cr;
    cairo_save(cr);
    // SOURCE replaces the old pixel, alpha included, where OVER would blend a translucent colour
    // into it. The save and restore keep this operator from outlasting the call.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, colour.alpha);
    cairo_paint(cr);
    cairo_restore(cr);
}

void Pixmap::fill_path(const RasterPath& path, Colour colour, bool anti_alias) {
    if (!path.drawable()) {
        return;
    }
    cairo_t* cr = state_->cr;
    set_source(cr, colour, anti_alias);
    replay(cr, path);
    cairo_fill(cr);
}

void Pixmap::stroke_path(const RasterPath& path, Colour colour, const StrokeStyle& style, bool anti_alias) {
    if (!path.drawable() || !std::isfinite(style.width) || style.width <= 0.0) {
        return;
    }
    cairo_t* cr = state_->cr;
    set_source(cr, colour, anti_alias);
    // No transform is set on the context, so the width is in pixels like the points. The cap shows
    // only at the ends of open subpaths.
    cairo_set_line_width(cr, style.width);
    cairo_set_line_cap(cr, style.cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    replay(cr, path);
    cairo_stroke(cr);
}

std::vector<std::uint8_t> Pixmap::premultiplied_rgba() const {
    // Cairo may hold drawing back, so the surface is flushed before its memory is read directly.
    cairo_surface_flush(state_->surface);
    const unsigned char* data = cairo_image_surface_get_data(state_->surface);
    const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(state_->surface));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width_) * height_ * 4);
    std::size_t o = 0;
    for (std::uint32_t y = 0; y < height_; ++y) {
        const unsigned char* row = data + stride * y;
        for (std::uint32_t x = 0; x < width_; ++x) {
            std::uint32_t word = 0;
            // Reading the whole word makes the shifts independent of byte order: 0x80402010 gives
            // red 0x40, green 0x20, blue 0x10 and alpha 0x80. Rows are found by Cairo's stride,
            // while the output is packed.
            std::memcpy(&word, row + std::size_t{x} * 4, 4);
            out[o++] = static_cast<std::uint8_t>(word >> 16);
            out[o++] = static_cast<std::uint8_t>(word >> 8);
            out[o++] = static_cast<std::uint8_t>(word);
            out[o++] = static_cast<std::uint8_t>(word >> 24);
        }
    }
    return out;
}

std::vector<std::uint8_t> Pixmap::straight_rgba() const {
    std::vector<std::uint8_t> pixels = premultiplied_rgba();
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        const unsigned alpha = pixels[i + 3];
        // Zero alpha would divide by zero, and full alpha leaves the channels unchanged.
        if (alpha == 0 || alpha == 255) {
            continue;
        }
        for (std::size_t c = 0; c < 3; ++c) {
            // Adding half of alpha rounds to nearest: a channel of 64 at alpha 128 gives (16320 +
            // 64) / 128 = 128. The clamp acts only when a channel is larger than its alpha.
            const unsigned straight = (pixels[i + c] * 255u + alpha / 2) / alpha;
            pixels[i + c] = static_cast<std::uint8_t>(std::min(straight, 255u));
        }
    }
    return pixels;
}

}  // namespace stavel_paint::draw
