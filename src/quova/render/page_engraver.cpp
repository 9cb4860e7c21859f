/*
 * Turns MusicXML text into one displayable page, either a GPU mesh or a CPU raster, together with
 * its cursor track and page numbers. A request passes through reading, layout, performance and
 * drawing in that order, with cancellation polled between steps. The document, layout and
 * performance are kept between requests, so another page of the same score goes almost straight to
 * drawing. A new source drops everything held, while new layout options drop the layout alone.
 * Both drawing paths take their pixel size from the same calculation.
 */
#include "quova/render/page_engraver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "stavel/document/document.h"

namespace quova_render {
namespace {

constexpr double kBaseImageWidth = 1280.0;  // pixels at 100 % sharpness
constexpr double kLongestImageSide = 2048.0;
// Sharpness is clamped to this range whatever the options carry. Above 160 percent the target
// width no longer grows, because 1280 * 1.6 already reaches the longest side of 2048.
constexpr std::uint32_t kMinSharpness = 25;
constexpr std::uint32_t kMaxSharpness = 400;
/// The largest pixel count whose bytes and overhead still fit 64 bits: 2^62 − 1025.
constexpr std::uint64_t kMaxPagePixels = (std::uint64_t{1} << 62) - 1025;
// The raster's base resolution, before `output_scale` stretches it to the wanted width.
constexpr double kRasterPixelsPerSpace = 4.0;
constexpr double kPagePointsPerSpace = 5.0;

// Paper colours of the five interface palettes: the three dark ones on cream, the light ones on white.
constexpr std::array<stavel_paint::exports::Rgba, 5> kPaperColours{{
    {255, 247, 232, 255},
    {255, 247, 232, 255},
    {255, 247, 232, 255},
    {255, 255, 255, 255},
    {255, 255, 255, 255},
}};

std::string with_numbers(std::string_view before, std::uint64_t a, std::string_view middle, std::uint64_t b) {
    std::string text(before);
    text += std::to_string(a);
    text += middle;
    text += std::to_string(b);
    return text;
}

}  // namespace

// Fits the page to the target width, or to less when its height would pass the longest side. A
// page of 2100 by 2970 has aspect 1.414: at 100 percent it becomes 1280 by 1811 pixels. At 200
// percent the target is 2048, the height limits the exact width to about 1448.08, and the size is
// 1449 by 2050.
std::optional<PageImageSize> page_image_size(const stavel_layout::LayoutScore& layout, std::uint32_t scale_percent,
                                             std::size_t page_index) {
    const float s = static_cast<float>(std::clamp(scale_percent, kMinSharpness, kMaxSharpness)) / 100.0f;
    const double target = std::min(kBaseImageWidth * s, kLongestImageSide);
    if (page_index >= layout.pages.size()) {
        return std::nullopt;
    }
    const double h = layout.pages[page_index].height;
    const double w = layout.page_width;
    // The negated comparisons also turn away NaN, and the finite checks keep infinity out of the
    // aspect.
    if (!(h > 0.0) || !(w > 0.0) || !std::isfinite(h) || !std::isfinite(w)) {
        return std::nullopt;
    }
    const double aspect = h / w;
    // The floor of 2^-52 bounds the quotient for an extremely flat page, and the floor of 1 keeps
    // a very tall page at least one pixel wide.
    const double exact = std::max(std::min(target, kLongestImageSide / std::max(aspect, 0x1p-52)), 1.0);
    const double width = std::ceil(exact);
    const double height = std::ceil(aspect * width);
    constexpr double kU32 = static_cast<double>(std::numeric_limits<std::uint32_t>::max());
    // Checked before the casts, since converting a double that is out of range to an integer is
    // undefined.
    if (!(width <= kU32) || !(height <= kU32)) {
        return std::nullopt;
    }
    const auto W = static_cast<std::uint64_t>(width);
    const auto H = static_cast<std::uint64_t>(height);
    // Dividing the limit avoids forming a product that might be too large.
    if (H != 0 && W > kMaxPagePixels / H) {
        return std::nullopt;
    }
    // The unrounded width goes along because the raster's scale is computed from it.
    return PageImageSize{static_cast<std::uint32_t>(W), static_cast<std::uint32_t>(H), exact};
}

std::optional<std::pair<std::uint64_t, float>> projected_page_raster_cost(const stavel_layout::LayoutScore& layout,
                                                                          std::uint32_t scale_percent,
                                                                          std::size_t page_index) {
    const auto size = page_image_size(layout, scale_percent, page_index);
    if (!size || size->width == 0) {
        return std::nullopt;
    }
    // Widened to 64 bits before multiplying. A page of 1280 by 1811 has 2,318,080 pixels, so
    // 9,272,320 bytes before the overhead is added.
    const std::uint64_t pixels = std::uint64_t{size->width} * size->height;
    return std::pair{pixels * 4 + kImageOverheadBytes,
                     static_cast<float>(size->height) / static_cast<float>(size->width)};
}

// A palette number past the table takes its last colour, white.
stavel_paint::exports::Rgba page_paper_colour(std::uint32_t palette) {
    return kPaperColours[std::min<std::size_t>(palette, kPaperColours.size() - 1)];
}

/// The last score read and the last layout made, with what they were made from.
struct PageEngraver::Memory {
    std::uint64_t source_id = 0;
    std::uint64_t revision = 0;
    std::shared_ptr<const std::string> text;
    std::optional<stavel_document::Document> document;
    /// The score's performance, compiled once; none when it does not compile (pages then have no cursor).
    std::optional<stavel_performance::plan::PerformancePlan> plan;
    // Kept apart from `plan` so that a failed compile is remembered too and not tried again for
    // each page.
    bool plan_compiled = false;
    std::optional<EngravingOptions> layout_options;  ///< with the sharpness left out: it changes no layout
    std::optional<stavel_layout::LayoutScore> layout;

    // Matching id and revision are not enough; the text must match as well. Comparing the pointers
    // first spares the full string comparison when the caller passes the same object again. A
    // source that failed to read left no document, so it never matches and is read anew.
    [[nodiscard]] bool holds_source(const std::shared_ptr<const std::string>& musicxml,
                                    const PageRequestKey& key) const {
        return document && source_id == key.source_id && revision == key.revision &&
               (text == musicxml || (text && musicxml && *text == *musicxml));
    }
    /// Reads the source into a document unless it is the one held, forgetting all else; the reader's refusal.
    [[nodiscard]] std::optional<std::string> hold_source(const std::shared_ptr<const std::string>& musicxml,
                                                         const PageRequestKey& key);
    /// Lays the document out unless the layout held has the same options; the layout's refusal.
    [[nodiscard]] std::optional<std::string> hold_layout(const PageRequestKey& key,
                                                         const stavel_paint::Painter& painter,
                                                         std::uint64_t& layouts_made);
    /// Compiles the score's performance once.
    void hold_plan();
};

namespace {

// Setting the sharpness to one fixed value lets the plain equality of the options decide whether a
// layout can be reused.
EngravingOptions layout_part(EngravingOptions options) {
    options.scale = 0;
    return options;
}

base::Result<stavel_paint::RgbaImage, std::string> rasterise(const stavel_paint::Painter& painter,
                                                             const stavel_layout::LayoutScore& layout, std::size_t page,
                                                             const PageRequestKey& key) {
    const std::string empty = "native page raster was empty";
    const auto size = page_image_size(layout, key.options.scale, page);
    if (!size) {
        return base::fail(empty);
    }
    stavel_paint::exports::PageExportOptions options;
    options.points_per_staff_space = kPagePointsPerSpace;
    options.pixels_per_staff_space = kRasterPixelsPerSpace;
    // Makes page width times base resolution times scale equal the exact width: a page 119.06
    // spaces wide at 1280 pixels gets 1280 / 476.24, about 2.69.
    options.output_scale = size->exact_width / (layout.page_width * kRasterPixelsPerSpace);
    options.ink_color = {0, 0, 0, 255};
    options.background = page_paper_colour(key.palette);
    options.xml_declaration = true;
    options.anti_alias = true;
    auto image = painter.export_page_rgba(layout, page, options);
    if (!image || image->width == 0 || image->height == 0) {
        return base::fail(empty);
    }
    return std::move(*image);
}

/// The page as a mesh for the GPU, within the texture and peak budgets.
base::Result<GpuMesh, std::string> gpu_mesh(const stavel_paint::Painter& painter,
                                            const stavel_layout::LayoutScore& layout, std::size_t page,
                                            const PageRequestKey& key) {
    const auto size = page_image_size(layout, key.options.scale, page);
    if (!size) {
        return base::fail(std::string("native page was empty"));
    }
    const std::uint64_t texture = std::uint64_t{size->width} * size->height * 4;
    // Must come before the subtraction below, which is unsigned and would wrap if the texture were
    // larger than the budget.
    if (texture >= kGpuTextureBudget) {
        return base::fail(std::string("native page leaves no GPU geometry budget"));
    }
    // The geometry gets a third of what the texture leaves, so three times its bytes plus the
    // texture stay within the budget.
    const std::uint64_t geometry_budget = (kGpuTextureBudget - texture) / 3;
    stavel_paint::exports::PageExportOptions options;
    options.points_per_staff_space = kPagePointsPerSpace;
    options.pixels_per_staff_space = kRasterPixelsPerSpace;
    // The display list is built at base scale whatever the sharpness, which enters through the
    // tessellation argument and the pixel size instead.
    options.output_scale = 1.0;
    options.ink_color = {0, 0, 0, 255};
    options.background = page_paper_colour(key.palette);
    options.xml_declaration = true;
    options.anti_alias = true;
    auto list = painter.build_page_display_list(layout, page, options);
    if (!list) {
        return base::fail(list.error().message());
    }
    const float s = static_cast<float>(std::clamp(key.options.scale, kMinSharpness, kMaxSharpness)) / 100.0f;
    // The last argument shrinks as sharpness grows: 0.02 at 100 percent, 0.01 at 200 and 0.08 at
    // 25.
    auto mesh = TRY(TessellatedPaths::from_display_list(*list, geometry_budget, 0.02f / s));
    // Every term is bounded by the geometry budget, so none of these sums can wrap.
    const std::uint64_t mesh_bytes =
        kMeshBytesPerVertex * mesh.vertices.size() + kMeshBytesPerIndex * mesh.indices.size();
    // Counts three meshes and five textures, each with its overhead. This sum is held to the peak
    // budget, while a single texture is held to the page budget separately.
    const std::uint64_t peak = 3 * (mesh_bytes + kImageOverheadBytes) + 5 * (texture + kImageOverheadBytes);
    if (texture + kImageOverheadBytes > kPageTextureBudget || peak > kGpuPeakBudget) {
        return base::fail(with_numbers("engraved GPU page peaks at ", peak, " bytes; swap budget is ", kGpuPeakBudget));
    }
    return GpuMesh{std::move(mesh), size->width, size->height};
}

}  // namespace

// Creating the painter can fail; the error stays in `painter_` and is reported by `render_page`.
PageEngraver::PageEngraver() : painter_(stavel_paint::Painter::create()), memory_(std::make_unique<Memory>()) {}
// Defined here, after `Memory`, because destroying the owned object needs its complete type.
PageEngraver::~PageEngraver() = default;
PageEngraver::PageEngraver(PageEngraver&&) noexcept = default;
PageEngraver& PageEngraver::operator=(PageEngraver&&) noexcept = default;

// Everything held is dropped before parsing, so a layout or performance of the old document cannot
// outlive it, even when the new text is refused.
std::optional<std::string> PageEngraver::Memory::hold_source(const std::shared_ptr<const std::string>& musicxml,
                                                             const PageRequestKey& key) {
    if (holds_source(musicxml, key)) {
        return std::nullopt;
    }
    *this = Memory{};
    // A null source is read as empty text, leaving the parser to accept or refuse it.
    auto read = stavel_document::Document::parse_str(musicxml ? std::string_view(*musicxml) : std::string_view());
    if (!read) {
        return read.error().message();
    }
    source_id = key.source_id;
    revision = key.revision;
    text = musicxml;
    document = std::move(*read);
    return std::nullopt;
}

// Needs the document to be held already, so it runs after `hold_source` has succeeded.
std::optional<std::string> PageEngraver::Memory::hold_layout(const PageRequestKey& key,
                                                             const stavel_paint::Painter& painter,
                                                             std::uint64_t& layouts_made) {
    if (layout && layout_options == layout_part(key.options)) {
        return std::nullopt;
    }
    // Cleared first so that a failed layout does not leave the previous one looking current. The
    // options are stored only after success, and the next request then tries again.
    layout.reset();
    layout_options.reset();
    const auto style = key.options.native_layout_options();
    auto made = document->layout(style, painter.font());
    if (!made) {
        return made.error().message();
    }
    ++layouts_made;
    layout = std::move(*made).into_layout();
    layout_options = layout_part(key.options);
    return std::nullopt;
}

// Needs a held document, but not a layout: the performance survives a change of paper or notation
// size.
void PageEngraver::Memory::hold_plan() {
    if (plan_compiled) {
        return;
    }
    if (auto compiled = document->compile_performance({})) {
        plan = std::move(*compiled);
    }
    plan_compiled = true;
}

namespace {

/// Why the layout cannot be shown: no pages, or more than the view holds.
std::optional<std::string> page_count_refusal(const stavel_layout::LayoutScore& layout) {
    // A count equal to the limit is still accepted.
    const std::size_t pages = layout.pages.size();
    if (pages == 0) {
        return "stavel produced no pages";
    }
    if (pages > kMaxEngravedPages) {
        return with_numbers("engraved score has ", pages, " pages; limit is ", kMaxEngravedPages);
    }
    return std::nullopt;
}

/// Why a page drawn on the CPU cannot be shown: an empty raster, or one past the texture budget.
std::optional<std::string> raster_refusal(const stavel_layout::LayoutScore& layout, const PageRequestKey& key,
                                          std::size_t page) {
    const auto cost = projected_page_raster_cost(layout, key.options.scale, page);
    if (!cost) {
        return "native page raster was empty";
    }
    if (cost->first > kPageTextureBudget) {
        return with_numbers("engraved page needs ", cost->first, " bytes; texture budget is ", kPageTextureBudget);
    }
    return std::nullopt;
}

/// The page as a GPU mesh when asked and it can be made, else as a CPU raster.
PageRenderOutcome page_product(const stavel_paint::Painter& painter, const stavel_layout::LayoutScore& layout,
                               std::size_t page, const PageRequestKey& key, RenderedPage rendered) {
    // A failed mesh is logged and not returned as an error. `rendered.product` then still holds no
    // mesh, which sends control into the raster branch below; only a failure there fails the page.
    if (key.gpu) {
        auto mesh = gpu_mesh(painter, layout, page, key);
        if (mesh) {
            rendered.aspect = static_cast<float>(mesh->height) / static_cast<float>(mesh->width);
            rendered.product = std::move(*mesh);
        } else {
            std::fprintf(stderr, "quova: stavel GPU page preparation failed; using CPU: %s\n", mesh.error().c_str());
        }
    }
    if (!std::holds_alternative<GpuMesh>(rendered.product)) {
        auto image = rasterise(painter, layout, page, key);
        if (!image) {
            return PageFailed{image.error()};
        }
        // Taken from the image actually drawn, so the displayed shape follows its rounded pixel
        // size.
        rendered.aspect = static_cast<float>(image->height) / static_cast<float>(image->width);
        rendered.product = std::move(*image);
    }
    return rendered;
}

}  // namespace

// Cancellation is polled between the steps, so a parse or layout under way runs to its end. What
// was finished before a cancel stays in memory: a request stopped after layout lets the next one
// with the same source and options skip both.
PageRenderOutcome PageEngraver::render_page(const std::shared_ptr<const std::string>& musicxml,
                                            const PageRequestKey& key, const CancelProbe& cancelled) {
    if (!painter_) {
        return PageFailed{painter_.error().message()};
    }
    const auto& painter = *painter_;
    auto& memory = *memory_;
    if (cancelled()) {
        return PageCancelled{};
    }
    if (auto refused = memory.hold_source(musicxml, key)) {
        return PageFailed{std::move(*refused)};
    }
    if (cancelled()) {
        return PageCancelled{};
    }
    if (auto refused = memory.hold_layout(key, painter, layouts_made_)) {
        return PageFailed{std::move(*refused)};
    }
    const auto& layout = *memory.layout;
    if (auto refused = page_count_refusal(layout)) {
        return PageFailed{std::move(*refused)};
    }
    const std::size_t pages = layout.pages.size();
    // An index past the end shows the last page: index 9 of a 5-page score gives page 4, reported
    // as number 5. The subtraction is valid because a layout without pages was refused above.
    const std::size_t page = std::min<std::size_t>(pages - 1, key.page_index);
    if (cancelled()) {
        return PageCancelled{};
    }
    if (!key.gpu) {
        // The cost follows from the page's size alone, so a page that is too large is refused
        // before the performance is compiled or anything is drawn.
        if (auto refused = raster_refusal(layout, key, page)) {
            return PageFailed{std::move(*refused)};
        }
    }
    if (cancelled()) {
        return PageCancelled{};
    }
    memory.hold_plan();
    // Without a performance the track comes back empty and the page is still drawn. A track that
    // exceeds one of its budgets fails the whole page.
    auto track = build_cursor_track_cancellable(memory.plan ? &*memory.plan : nullptr, layout, page, cancelled);
    if (std::holds_alternative<CursorCancelled>(track)) {
        return PageCancelled{};
    }
    if (auto* failed = std::get_if<std::string>(&track)) {
        return PageFailed{std::move(*failed)};
    }
    if (cancelled()) {
        return PageCancelled{};
    }
    RenderedPage rendered;
    rendered.track = std::move(std::get<CursorTrack>(track));
    rendered.page_count = static_cast<std::uint32_t>(pages);
    rendered.page_number = static_cast<std::uint32_t>(page + 1);
    return page_product(painter, layout, page, key, std::move(rendered));
}

}  // namespace quova_render
