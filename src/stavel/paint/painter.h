// The one door from an engraved layout to pixels and vector pages: lane strips for the studio timeline, and whole
// pages as display lists, raw pixels, PNG, SVG and PDF. A painter owns one font context and refuses layouts that
// were made with another. It is used by the thread that made it; the layouts it is given are only read.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "stavel/core/grid.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/paint/export/display_list.h"
#include "stavel/paint/export/pdf.h"
#include "stavel/paint/font/font_context.h"
#include "stavel/paint/paint/work_index.h"
#include "stavel/paint/paint_error.h"

namespace stavel_paint {

/// Pixels row by row from the top, four bytes each in red, green, blue, alpha order, alpha premultiplied.
struct RgbaSlice {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

/// A page's pixels, in the same form as a slice.
using RgbaImage = RgbaSlice;

/// The colours of a lane strip.
struct SliceColours {
    exports::Rgba background;
    exports::Rgba ink;
};

/// One measure column of a lane strip, a column of the painter's grid: its measure, left edge and width in pixels.
using SliceColumn = stavel_core::grid::GridColumn;

/// How the collision overlay marks the objects of each collision record and where it was measured.
struct CollisionOverlayStyle {
    double line_width = 0.05;                       ///< staff spaces; positive and finite
    double marker_half_size = 0.25;                 ///< staff spaces; half the arm of the cross at each collision point
    exports::Rgba moved{255, 0, 0, 255};            ///< records of objects that placement moved apart
    exports::Rgba allowed_contact{0, 160, 0, 255};  ///< records of objects allowed to touch
    exports::Rgba other{0, 0, 255, 255};
};

namespace paint {
class LayoutLookup;
}

class Painter {
  public:
    /// Builds the font context: the embedded Leland with the text font Academico and Leland's SMuFL metadata.
    [[nodiscard]] static base::Result<Painter, PaintError> create();

    Painter(Painter&&) noexcept;
    Painter& operator=(Painter&&) noexcept;
    ~Painter();

    [[nodiscard]] const font::FontContext& font() const { return *font_; }

    /// One lane of one measure column at `scale` pixels per staff space.
    [[nodiscard]] base::Result<RgbaSlice, PaintError> render_slice(const stavel_layout::LayoutScore& layout,
                                                                   std::size_t lane_index, const SliceColumn& column,
                                                                   const SliceColours& colours, double scale) const;
    /// The same with a prepared work index of the layout and, when given, the collision overlay on top.
    [[nodiscard]] base::Result<RgbaSlice, PaintError> render_slice_impl(const stavel_layout::LayoutScore& layout,
                                                                        std::size_t lane_index,
                                                                        const SliceColumn& column,
                                                                        const SliceColours& colours, double scale,
                                                                        const paint::PaintWorkIndex& work,
                                                                        const CollisionOverlayStyle* overlay) const;

    /// The layout's measures as whole-pixel columns at `scale` pixels per staff space.
    [[nodiscard]] base::Result<stavel_core::grid::ColumnGrid, PaintError> grid(const stavel_layout::LayoutScore& layout,
                                                                               double scale) const;

    /// The scale at which the tallest lane is 120 pixels tall at bucket 0, growing by 1.25 a bucket.
    [[nodiscard]] double scale_for_bucket(const stavel_layout::LayoutScore& layout, std::int32_t bucket) const;

    /// One page as filled paths.
    [[nodiscard]] base::Result<exports::PathDisplayList, PaintError> build_page_display_list(
        const stavel_layout::LayoutScore& layout, std::size_t page_index,
        const exports::PageExportOptions& options) const;
    [[nodiscard]] base::Result<RgbaImage, PaintError> export_page_rgba(const stavel_layout::LayoutScore& layout,
                                                                       std::size_t page_index,
                                                                       const exports::PageExportOptions& options) const;
    [[nodiscard]] base::Result<std::vector<std::uint8_t>, PaintError> export_page_png(
        const stavel_layout::LayoutScore& layout, std::size_t page_index,
        const exports::PageExportOptions& options) const;
    [[nodiscard]] base::Result<std::string, PaintError> export_page_svg(
        const stavel_layout::LayoutScore& layout, std::size_t page_index,
        const exports::PageExportOptions& options) const;
    /// Every page in one PDF document, handed to the sink front to back as its pages are painted, so that only a
    /// few pages are held at a time. The painter paints each page's display list itself and has `run_jobs` turn
    /// a few lists at a time into their content streams, which read nothing but their list, so that a caller may
    /// make them on threads of its own, while it writes the pages before them and paints the ones after them; the
    /// document is the same however the jobs run. Nothing reaches the sink when
    /// the layout or the options are refused; when the sink stops taking bytes, the writing stops too and answers
    /// an error of the kind `OutputStopped`.
    [[nodiscard]] base::Result<void, PaintError> write_pdf(
        const stavel_layout::LayoutScore& layout, const exports::PageExportOptions& options,
        const exports::ByteSink& sink, const exports::JobRunner& run_jobs = exports::run_jobs_in_order) const;
    /// The same document in memory.
    [[nodiscard]] base::Result<std::vector<std::uint8_t>, PaintError> export_pdf(
        const stavel_layout::LayoutScore& layout, const exports::PageExportOptions& options) const;

    /// What the painter keeps of the last layout it was given, so that slices and pages of one layout share one
    /// sorting of its work.
    struct LayoutMemo;

  private:
    explicit Painter(font::FontContext font);
    [[nodiscard]] base::Result<void, PaintError> check_font_context(const stavel_layout::LayoutScore& layout) const;
    /// The memo of this layout, made afresh when the layout is another one; the parts asked for are built once and
    /// never replaced while the memo lives.
    [[nodiscard]] std::shared_ptr<const LayoutMemo> memo(const stavel_layout::LayoutScore& layout, bool with_work,
                                                         bool with_pages) const;
    [[nodiscard]] base::Result<RgbaSlice, PaintError> render_slice_with(
        const stavel_layout::LayoutScore& layout, std::size_t lane_index, const SliceColumn& column,
        const SliceColours& colours, double scale, const paint::PaintWorkIndex& work,
        std::shared_ptr<const paint::LayoutLookup> lookup, const CollisionOverlayStyle* overlay) const;
    /// Whether a path in this colour is wanted: one that is not has not even its outline built.
    using PathWanted = std::function<bool(exports::Rgba colour)>;
    using PathTaker = std::function<void(std::vector<exports::PathCommand> path, exports::Rgba colour)>;
    /// Hands `take` each filled path of the page in painting order, moved onto the page: the background, then the
    /// scene's paint and the page texts, each without an outline, with a coordinate that is not finite or with no
    /// point on the page passed over.
    void visit_page_paths(const stavel_layout::LayoutScore& layout, const LayoutMemo& memo, std::size_t page_index,
                          const exports::PageExportOptions& options, const PathWanted& wanted,
                          const PathTaker& take) const;
    [[nodiscard]] exports::PathDisplayList page_display_list(const stavel_layout::LayoutScore& layout,
                                                             const LayoutMemo& memo, std::size_t page_index,
                                                             const exports::PageExportOptions& options) const;

    std::unique_ptr<font::FontContext> font_;
    mutable std::unique_ptr<std::mutex> memo_mutex_;
    mutable std::shared_ptr<LayoutMemo> memo_;
};

namespace draw {
class Canvas;
}

/// Strokes the shapes of the objects of each collision record in the lane, and a cross where it was measured.
void paint_collision_overlay(draw::Canvas& canvas, const stavel_layout::LayoutScore& layout, std::size_t lane_index,
                             const CollisionOverlayStyle& style, double x_min, double x_max);

}  // namespace stavel_paint
