// Engraves one page of a score away from the UI thread: the MusicXML text is read, laid out with the engraving
// options and one page is rasterised. The engraver keeps the last score it read and the last layout it made, so
// that turning a page or changing only the sharpness does not read and lay out the whole score again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/result.h"
#include "quova/render/cursor_track.h"
#include "quova/render/engraving_options.h"
#include "quova/render/tessellated_paths.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/paint/painter.h"

namespace quova_render {

/// What identifies one engraved page: the source, its options, the page and the palette its paper comes from.
struct PageRequestKey {
    std::uint64_t source_id = 0;
    std::uint64_t revision = 0;
    EngravingOptions options;
    std::uint32_t page_index = 0;  ///< zero-based
    std::uint32_t palette = 0;     ///< the interface palette, 0 to 4
    bool gpu = false;              ///< the page comes back as a mesh for the GPU, else as pixels
    friend bool operator==(const PageRequestKey&, const PageRequestKey&) = default;
};

inline constexpr std::uint32_t kMaxEngravedPages = 10'000;
/// The most one page raster may take, pixels and overhead together.
inline constexpr std::uint64_t kPageTextureBudget = 50'331'648;  // 48 MiB
inline constexpr std::uint64_t kImageOverheadBytes = 4096;

/// The pixel size a page is rasterised at, and the unrounded width the raster scale comes from.
struct PageImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double exact_width = 0.0;
};

/// The size of a page's image at a sharpness percent: 1280 pixels wide at 100 %, the longer side at most 2048.
/// None for a page without positive size or one too large to count.
[[nodiscard]] std::optional<PageImageSize> page_image_size(const stavel_layout::LayoutScore& layout,
                                                           std::uint32_t scale_percent, std::size_t page_index);

/// The bytes (pixels and overhead) and aspect of the raster `page_image_size` gives.
[[nodiscard]] std::optional<std::pair<std::uint64_t, float>> projected_page_raster_cost(
    const stavel_layout::LayoutScore& layout, std::uint32_t scale_percent, std::size_t page_index);

/// The opaque paper colour of an interface palette.
[[nodiscard]] stavel_paint::exports::Rgba page_paper_colour(std::uint32_t palette);

/// The most the GPU texture of a page may take, leaving room for its mesh.
inline constexpr std::uint64_t kGpuTextureBudget = 50'323'456;  // 48 MiB less 8 KiB
/// A GPU page's peak: its mesh three times and its texture five times, each with overhead.
inline constexpr std::uint64_t kGpuPeakBudget = 150'994'944;  // 144 MiB

/// A page as triangles, with the texture size it is drawn at.
struct GpuMesh {
    TessellatedPaths mesh;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct RenderedPage {
    CursorTrack track;                                       ///< where playback is on this page
    std::variant<stavel_paint::RgbaImage, GpuMesh> product;  ///< pixels premultiplied, or a mesh
    float aspect = 1.414f;                                   ///< height over width
    std::uint32_t page_count = 0;
    std::uint32_t page_number = 1;  ///< one-based: the page actually produced
};

struct PageFailed {
    std::string message;
};
struct PageCancelled {};
using PageRenderOutcome = std::variant<RenderedPage, PageFailed, PageCancelled>;

/// True once the job is no longer wanted; tested between steps.
using CancelProbe = std::function<bool()>;

class PageEngraver {
  public:
    /// Builds the painter the engraver uses for its whole life; when that fails, every page fails with its text.
    PageEngraver();
    ~PageEngraver();
    PageEngraver(PageEngraver&&) noexcept;
    PageEngraver& operator=(PageEngraver&&) noexcept;

    /// Engraves the wanted page of the text, or the last page when it asks for one beyond it.
    [[nodiscard]] PageRenderOutcome render_page(const std::shared_ptr<const std::string>& musicxml,
                                                const PageRequestKey& key, const CancelProbe& cancelled);

    /// How many layouts the engraver has made; a page turn of a laid-out score makes none.
    [[nodiscard]] std::uint64_t layouts_made() const { return layouts_made_; }

  private:
    struct Memory;
    base::Result<stavel_paint::Painter, stavel_paint::PaintError> painter_;
    std::unique_ptr<Memory> memory_;
    std::uint64_t layouts_made_ = 0;
};

}  // namespace quova_render
