// The CPU rasteriser's image and paths: a pixmap of premultiplied RGBA pixels that paths are filled and stroked
// into with source-over blending, in pixel coordinates and with no further transform.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "stavel/layout/geometry/primitives.h"
#include "stavel/model/color.h"

namespace stavel_paint::draw {

using stavel_layout::shape::Point;
using Rgba = stavel_model::notation::Rgba;

/// A colour as the rasteriser takes it: red, green, blue and alpha, each 0 to 1, not premultiplied.
struct Colour {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 1.0f;

    /// Each byte divided by 255.
    [[nodiscard]] static Colour from_rgba(Rgba rgba);
    friend bool operator==(const Colour&, const Colour&) = default;
};

/// A path in pixel coordinates, built from move, line, quadratic, cubic and close.
class RasterPath {
  public:
    void move_to(Point to);
    void line_to(Point to);
    void quad_to(Point control, Point to);
    void cubic_to(Point control1, Point control2, Point to);
    void close();
    /// Appends every command of the other path.
    void append(const RasterPath& other);

    /// Whether the path draws anything at all: it has a line or curve and every coordinate is finite. The
    /// rasteriser refuses any other path.
    [[nodiscard]] bool drawable() const;

    enum class Verb : std::uint8_t { Move, Line, Quad, Cubic, Close };
    [[nodiscard]] const std::vector<Verb>& verbs() const { return verbs_; }
    [[nodiscard]] const std::vector<Point>& points() const { return points_; }

  private:
    std::vector<Verb> verbs_;
    std::vector<Point> points_;
};

enum class LineCap : std::uint8_t { Butt, Round };

/// Lines are joined with miters, cut off at four times the half width.
struct StrokeStyle {
    double width = 1.0;  ///< pixels
    LineCap cap = LineCap::Butt;
};

class Pixmap {
  public:
    /// A fully transparent pixmap; none for a zero side or a size the rasteriser cannot hold.
    [[nodiscard]] static std::optional<Pixmap> create(std::uint32_t width, std::uint32_t height);
    Pixmap(Pixmap&&) noexcept;
    Pixmap& operator=(Pixmap&&) noexcept;
    ~Pixmap();

    [[nodiscard]] std::uint32_t width() const { return width_; }
    [[nodiscard]] std::uint32_t height() const { return height_; }

    /// Sets every pixel to the colour, replacing what was there.
    void fill(Colour colour);
    /// Fills the path by the non-zero winding rule, source over; a path that is not drawable is skipped.
    void fill_path(const RasterPath& path, Colour colour, bool anti_alias);
    /// Strokes the path, source over; a path that is not drawable, or a width that is not positive and finite, is
    /// skipped.
    void stroke_path(const RasterPath& path, Colour colour, const StrokeStyle& style, bool anti_alias);

    /// The pixels row by row from the top, four bytes each (red, green, blue, alpha), alpha premultiplied.
    [[nodiscard]] std::vector<std::uint8_t> premultiplied_rgba() const;
    /// The same pixels with straight alpha.
    [[nodiscard]] std::vector<std::uint8_t> straight_rgba() const;

  private:
    struct State;
    Pixmap(std::unique_ptr<State> state, std::uint32_t width, std::uint32_t height);
    std::unique_ptr<State> state_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

/// One 8-bit RGBA PNG image of the pixmap, with straight alpha, the encoder's default compression and filtering and
/// no resolution or colour-space chunks. The error is the encoder's message.
[[nodiscard]] base::Result<std::vector<std::uint8_t>, std::string> encode_png(const Pixmap& pixmap);

}  // namespace stavel_paint::draw
