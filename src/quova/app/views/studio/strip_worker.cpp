/*
 * Turns a strip request into painted measure images, lane by lane. StripEngraver::serve checks the
 * source generation and the cache, then engrave parses and lays out the score, finds a scale that
 * passes the preflight, halves the window until it passes too, and paints the slices. An empty
 * optional means that the request went stale, while a failure comes back as a response with lane
 * errors. The painter, cache, layout memo and generation persist between calls without a lock, so
 * one thread must own an engraver.
 */
#include "quova/app/views/studio/strip_worker.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "quova/app/support/palettes.h"
#include "quova/app/views/studio/strip_budget.h"
#include "quova/render/engraving_options.h"
#include "quova/render/page_engraver.h"
#include "stavel/document/document.h"
#include "stavel/paint/painter.h"

namespace quova_app_views_studio {
namespace {

using stavel_core::grid::GridColumn;
using stavel_layout::LayoutScore;

/// Lanes are engraved as one endless system on A4 portrait at notation size 100 %, a little shorter than a page
/// so that the system's room below stays inside it.
constexpr double kStripPageHeight = 158.4;
/// Each shrink of the scale search takes the scale down by an eighth, at most eight times.
constexpr double kScaleShrink = 0.875;
// Eight shrinks leave about 34 % of the bucket's scale, as 0.875 to the eighth power is 0.344.
constexpr int kScaleAttempts = 8;
/// Scores with fewer columns must fit whole; longer ones are tried by their widest column alone.
constexpr std::size_t kWholeScoreColumns = 17;

// The style depends on nothing in the request, and the layout memo relies on that: a style that
// varied would have to be part of the memo's comparison.
stavel_layout::style::LayoutStyle strip_layout_style() {
    quova_render::EngravingOptions options;
    options.breaks = quova_render::PageBreakMode::Continuous;
    auto style = options.native_layout_options();
    style.page_height = kStripPageHeight;
    return style;
}

/// Paper kept above and below a lane's ink, in staff spaces: the layout makes each lane exactly as tall as its ink,
/// and a mark on that edge (a dynamic above the tempo mark, a low ledger note) would otherwise be drawn against the
/// lane's border as if cut off.
constexpr double kPaperMargin = 0.5;

/// Each lane's layout extent widened by the paper margin on both sides: the strip as the studio shows it.
std::vector<LaneExtent> lane_extents(const LayoutScore& layout) {
    std::vector<LaneExtent> extents;
    extents.reserve(layout.lanes.size());
    for (const auto& lane : layout.lanes) {
        extents.push_back(LaneExtent{lane.top - kPaperMargin, lane.bottom + kPaperMargin});
    }
    return extents;
}

std::size_t widest_column(const std::vector<GridColumn>& columns) {
    std::size_t widest = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].width >= columns[widest].width) {
            widest = i;  // the later of equal widths
        }
    }
    return widest;
}

std::vector<std::int32_t> widths_of(std::span<const GridColumn> columns) {
    std::vector<std::int32_t> widths;
    widths.reserve(columns.size());
    for (const auto& c : columns) {
        widths.push_back(c.width);
    }
    return widths;
}

/// A grid and scale that fit, or the response that says why none does; none when the request went stale.
struct ScaleChoice {
    stavel_core::grid::ColumnGrid grid;
    double scale = 0;
};
using ScaleOutcome = std::variant<ScaleChoice, StripResponse>;

/// The painted slice centred on paper `height` rows tall (at least the slice's own height).
gui::ColorImage to_color_image(const stavel_paint::RgbaSlice& slice, std::size_t height,
                               stavel_paint::exports::Rgba paper) {
    height = std::max<std::size_t>(height, slice.height);
    gui::ColorImage image(slice.width, height,
                          gui::Color::unmultiplied(paper.red, paper.green, paper.blue, paper.alpha));
    // A slice of 40 rows on paper of 45 starts at row (45 - 40) / 2 = 2, which leaves 2 rows above
    // and 3 below.
    const std::size_t above = (height - slice.height) / 2;
    const std::size_t painted = std::size_t{slice.width} * slice.height;
    for (std::size_t i = 0; i < painted; ++i) {
        const std::uint8_t* p = slice.pixels.data() + i * 4;
        // The image is exactly as wide as the slice, so the pixels go in as one run after the rows
        // above. They replace the paper instead of being blended with it, as the painter already
        // got the paper colour as its background.
        image.pixels[above * slice.width + i] = gui::Color::premultiplied(p[0], p[1], p[2], p[3]);
    }
    return image;
}

/// The source and layout of the last score served.
struct Memo {
    // Holding the pointer keeps the text alive, so an equal address really means the same text.
    SharedText text;
    std::uint64_t revision = 0;
    // Kept apart from the layout, so a request that goes stale after parsing leaves work the next
    // one can use.
    std::optional<stavel_document::Document> document;
    std::optional<LayoutScore> layout;
    std::optional<std::string> failure;  ///< the parse or layout error of this source
};

}  // namespace

struct StripEngraver::State {
    // Empty when the painter could not be created. layout_for and search_scale dereference it
    // unchecked, so ready must be true before serve is called.
    std::optional<stavel_paint::Painter> painter;
    StripResponseCache cache;
    std::uint64_t current_generation = 0;
    Memo memo;
    std::uint64_t layouts_made = 0;

    State(std::uint64_t budget, std::shared_ptr<std::atomic<std::uint64_t>> gauge) : cache(budget, std::move(gauge)) {
        auto made = stavel_paint::Painter::create();
        if (made) {
            painter.emplace(std::move(*made));
        }
    }

    /// The layout of the request's source, made once per source; none when stale.
    std::optional<const LayoutScore*> layout_for(const StripJobRequest& request, const StillCurrent& current,
                                                 std::string& failure);
    std::optional<StripResponse> serve(const StripJobRequest& request, const StillCurrent& current);
    std::optional<StripResponse> engrave(const StripJobRequest& request, const StillCurrent& current);
    std::optional<std::vector<LaneSlices>> render_lanes(
        const StripJobRequest& request, const LayoutScore& layout, std::span<const LaneExtent> extents,
        std::span<const GridColumn> columns, double scale, double pixels_per_unit,
        const std::shared_ptr<const std::vector<quova_render::LaneMeasure>>& measures,
        StripMaterializationAdmission admission, std::vector<LaneError>& errors, const StillCurrent& current);
    std::optional<ScaleOutcome> search_scale(const StripJobRequest& request, const LayoutScore& layout,
                                             const std::vector<LaneExtent>& extents, const StillCurrent& current);
};

// Returns nothing when stale, a null pointer with `failure` set when the source cannot be parsed
// or laid out, and otherwise a pointer into the memo, which holds until a request with another
// source resets it.
std::optional<const LayoutScore*> StripEngraver::State::layout_for(const StripJobRequest& request,
                                                                   const StillCurrent& current, std::string& failure) {
    // Addresses are compared first, which spares comparing the full text when both requests share
    // one string. A missing text never matches and is parsed as empty text each time.
    const bool same_source = memo.text && request.musicxml &&
                             (memo.text == request.musicxml || *memo.text == *request.musicxml) &&
                             memo.revision == request.key.revision;
    if (!same_source) {
        // Reset before the stale check, so an abandoned request leaves an empty memo and not a mix
        // of two sources.
        memo = Memo{};
        if (!current()) {
            return std::nullopt;
        }
        auto document = stavel_document::Document::parse_str(request.musicxml ? std::string_view(*request.musicxml)
                                                                              : std::string_view());
        memo.text = request.musicxml;
        memo.revision = request.key.revision;
        if (!document) {
            // The error is remembered like a result, so asking for a broken source at another zoom
            // does not parse it again.
            memo.failure = document.error().message();
        } else {
            memo.document.emplace(std::move(*document));
        }
    }
    if (!memo.layout && !memo.failure) {
        if (!current()) {
            return std::nullopt;
        }
        auto laid = memo.document->layout(strip_layout_style(), painter->font());
        ++layouts_made;
        if (!laid) {
            memo.failure = laid.error().message();
        } else {
            memo.layout.emplace(std::move(*laid).into_layout());
        }
    }
    if (memo.failure) {
        failure = *memo.failure;
        return nullptr;
    }
    return &*memo.layout;
}

// At the bucket's own scale only the widest column has to fit, since engrave can shorten the
// window down to one column but cannot split a column. If it does not fit, the scale shrinks step
// by step, and from then on a score of up to 16 columns is tested whole.
std::optional<ScaleOutcome> StripEngraver::State::search_scale(const StripJobRequest& request,
                                                               const LayoutScore& layout,
                                                               const std::vector<LaneExtent>& extents,
                                                               const StillCurrent& current) {
    const auto& lanes = *request.lanes;
    double scale = painter->scale_for_bucket(layout, request.key.bucket);
    if (!current()) {
        return std::nullopt;
    }
    auto grid = painter->grid(layout, scale);
    if (!grid) {
        return all_lanes_errors(request, grid.error().message());
    }
    const std::uint64_t n = grid->columns.size();
    if (n == 0) {
        return ScaleChoice{std::move(*grid), scale};
    }
    // `scale` is captured by reference, so each preflight in the loop below works with the scale
    // just shrunk.
    auto preflight = [&](std::span<const GridColumn> columns) {
        const auto widths = widths_of(columns);
        return preflight_strip_materialization(lanes, extents, widths, n, scale, extents.size());
    };
    auto widest_only = [&](const stavel_core::grid::ColumnGrid& g) {
        return std::span<const GridColumn>(g.columns).subspan(widest_column(g.columns), 1);
    };
    auto result = preflight(widest_only(*grid));
    if (std::holds_alternative<StripMaterializationAdmission>(result)) {
        return ScaleChoice{std::move(*grid), scale};
    }
    if (!std::get<PreflightFailure>(result).retryable) {
        return all_lanes_errors(request, std::get<PreflightFailure>(result).message);
    }
    bool covered_many = false;
    for (int attempt = 1;; ++attempt) {
        scale *= kScaleShrink;
        if (!current()) {
            return std::nullopt;
        }
        // The grid is made again for each scale, because its column widths are in pixels and must
        // match the scale returned with it.
        grid = painter->grid(layout, scale);
        if (!grid) {
            return all_lanes_errors(request, grid.error().message());
        }
        const bool whole = grid->columns.size() < kWholeScoreColumns;
        // With a single column, the whole score and the widest column are the same test, so the
        // extra try after the loop would add nothing.
        covered_many = whole && grid->columns.size() >= 2;
        result = preflight(whole ? std::span<const GridColumn>(grid->columns) : widest_only(*grid));
        if (std::holds_alternative<StripMaterializationAdmission>(result)) {
            return ScaleChoice{std::move(*grid), scale};
        }
        if (!std::get<PreflightFailure>(result).retryable || attempt >= kScaleAttempts) {
            break;
        }
    }
    // Even at the smallest scale the whole score did not fit. Its widest column alone still may,
    // and engrave can then deliver a shorter window.
    if (covered_many && std::get<PreflightFailure>(result).retryable) {
        auto last_try = preflight(widest_only(*grid));
        if (std::holds_alternative<StripMaterializationAdmission>(last_try)) {
            return ScaleChoice{std::move(*grid), scale};
        }
    }
    return all_lanes_errors(request, std::get<PreflightFailure>(result).message);
}

std::optional<StripResponse> StripEngraver::State::serve(const StripJobRequest& request, const StillCurrent& current) {
    if (request.source_generation < current_generation) {
        return std::nullopt;  // made for a document that has since been replaced
    }
    // Revisions can repeat between documents, and the key does not hold the palette painted into
    // the images, so old entries must go before the lookup below. The memo can stay, as it
    // compares the text itself.
    if (request.source_generation > current_generation) {
        cache.clear();
        current_generation = request.source_generation;
    }
    if (auto hit = cache.find(request.key)) {
        return hit;
    }
    auto response = engrave(request, current);
    if (!response) {
        return std::nullopt;
    }
    *response = enforce_strip_delivery_budget(std::move(*response));
    if (!current()) {
        return std::nullopt;
    }
    // Stored under the key that was asked for, even if a narrower window was delivered, so a
    // repeated request can get that same shortened answer. Responses made of lane errors are
    // offered to the cache in the same way.
    cache.retain_response_if_fits(request.key, *response, strip_response_cost(*response).cpu_bytes);
    return response;
}

std::optional<StripResponse> StripEngraver::State::engrave(const StripJobRequest& request,
                                                           const StillCurrent& current) {
    std::string failure;
    const auto found = layout_for(request, current, failure);
    if (!found) {
        return std::nullopt;
    }
    if (*found == nullptr) {
        return all_lanes_errors(request, failure);
    }
    const LayoutScore& layout = **found;
    if (!current()) {
        return std::nullopt;
    }
    const auto& lanes = *request.lanes;
    // Layout lanes and requested lanes are paired by index from here on, so their counts must
    // agree.
    if (layout.lanes.size() != lanes.size()) {
        return all_lanes_errors(
            request, fmt::format("score has {} part lanes but {} were requested", layout.lanes.size(), lanes.size()));
    }
    const auto extents = lane_extents(layout);
    auto searched = search_scale(request, layout, extents, current);
    if (!searched) {
        return std::nullopt;
    }
    if (auto* error = std::get_if<StripResponse>(&*searched)) {
        return std::move(*error);
    }
    auto& [grid, scale] = std::get<ScaleChoice>(*searched);
    if (!current()) {
        return std::nullopt;
    }
    const std::uint32_t n = static_cast<std::uint32_t>(grid.columns.size());
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    if (n > 0) {
        // With 10 columns, a request for 0 to 15 becomes 0 to 9 and one for 12 to 20 becomes 9 to
        // 9. The max on the next line keeps `last` from falling below `first`, so the count taken
        // from them later is at least 1.
        first = std::min(n - 1, request.key.first_column);
        last = std::max(first, std::min(n - 1, request.key.last_column));
    }
    const auto geometry = layout.measure_geometry();
    const double pixels_per_unit = scale * layout.strip_width;
    std::vector<std::pair<double, double>> bands;
    bands.reserve(layout.lanes.size());
    for (const auto& lane : layout.lanes) {
        if (!current()) {
            return std::nullopt;
        }
        const double t = layout.total_height;
        // Fractions of the whole layout, without the paper margin: a lane from 10 to 30 in a
        // height of 80 gives 0.125 and 0.375. A layout without height gives 0 rather than a
        // division by zero.
        bands.emplace_back(t > 0 ? lane.top / t : 0.0, t > 0 ? lane.bottom / t : 0.0);
    }
    auto measure_list = std::make_shared<std::vector<quova_render::LaneMeasure>>();
    // Grid columns and geometry are paired by index, so the shorter list sets the count. The
    // measures cover the whole score, not just the requested window.
    const std::size_t measured = std::min(grid.columns.size(), geometry.size());
    measure_list->reserve(measured);
    for (std::size_t i = 0; i < measured; ++i) {
        if (!current()) {
            return std::nullopt;
        }
        const auto& column = grid.columns[i];
        const auto& g = geometry[i];
        measure_list->push_back(quova_render::LaneMeasure{
            g.index, double(column.x), double(column.x) + double(column.width), g.content_x_start * pixels_per_unit,
            g.content_x_end * pixels_per_unit, g.qstamp_start, g.qstamp_end,
            i < layout.measures.size() ? layout.measures[i].number : std::string()});
    }
    const std::shared_ptr<const std::vector<quova_render::LaneMeasure>> measures = std::move(measure_list);
    // Halve the window until its estimate fits.
    auto selected = [&] {
        return n == 0 ? std::span<const GridColumn>()
                      : std::span<const GridColumn>(grid.columns).subspan(first, last - first + 1);
    };
    auto preflight = [&] {
        const auto widths = widths_of(selected());
        return preflight_strip_materialization(lanes, extents, widths, n, scale, extents.size());
    };
    auto admitted = preflight();
    while (std::holds_alternative<PreflightFailure>(admitted) && std::get<PreflightFailure>(admitted).retryable &&
           first < last) {
        // `first` stays put: 0 to 15 becomes 0 to 7, then 0 to 3, 0 to 1 and 0 to 0. On the
        // studio's side lane_view_catching_up recognises such a shortened delivery.
        last = first + (last - first) / 2;
        admitted = preflight();
    }
    if (auto* failed = std::get_if<PreflightFailure>(&admitted)) {
        return all_lanes_errors(request, failed->message);
    }
    if (!current()) {
        return std::nullopt;
    }
    StripResponse response;
    auto rendered = render_lanes(request, layout, extents, selected(), scale, pixels_per_unit, measures,
                                 std::get<StripMaterializationAdmission>(admitted), response.errors, current);
    if (!rendered) {
        return std::nullopt;
    }
    response.lanes = std::move(*rendered);
    response.bands = std::move(bands);
    response.revision = request.key.revision;
    response.window = {first, last};
    response.bucket = request.key.bucket;
    return response;
}

// A lane that fails goes to `errors` and the others are still painted, while a stale request
// throws everything away. One `admission` object serves the whole call and is asked about each
// slice before it is painted.
std::optional<std::vector<LaneSlices>> StripEngraver::State::render_lanes(
    const StripJobRequest& request, const LayoutScore& layout, std::span<const LaneExtent> extents,
    std::span<const GridColumn> columns, double scale, double pixels_per_unit,
    const std::shared_ptr<const std::vector<quova_render::LaneMeasure>>& measures,
    StripMaterializationAdmission admission, std::vector<LaneError>& errors, const StillCurrent& current) {
    std::vector<LaneSlices> lanes;
    const auto& specs = *request.lanes;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        if (!current()) {
            return std::nullopt;
        }
        const auto& spec = specs[i];
        // The palette's paper colour is painted into the pixels, so a palette change calls for
        // invalidate_source; cached images would otherwise keep the old colour.
        const auto paper =
            quova_render::page_paper_colour(static_cast<std::uint32_t>(quova_app_support::theme::active_index()));
        const stavel_paint::SliceColours colours{paper, stavel_paint::exports::Rgba{0, 0, 0, 255}};
        const double h = lane_pixel_height(scale, extents[i]);
        // Raster sizes need a height that is not negative, while content_height below keeps the
        // value as computed.
        const double hp = std::max(h, 0.0);
        std::vector<MeasureSlice> slices;
        slices.reserve(columns.size());
        std::optional<std::string> lane_error;
        for (const GridColumn& column : columns) {
            if (!current()) {
                return std::nullopt;
            }
            // Skipped columns leave `slices` shorter than the window, so a slice has to be
            // identified by its measure_index, not by its position.
            if (column.width <= 0) {
                continue;  // a measure drawn inside a multimeasure rest's bar: it has no pixels of its own
            }
            const std::uint64_t bytes = slice_pixel_bytes(column.width, hp);
            // Asked before painting, so a slice over the limit is never rasterised.
            if (auto limit = admission.admit_slice(bytes)) {
                lane_error = std::move(*limit);
                break;
            }
            auto slice = painter->render_slice(layout, i, column, colours, scale);
            if (!slice) {
                lane_error = fmt::format("measure {}: {}", column.measure_index, slice.error().message());
                break;
            }
            if (!current()) {
                return std::nullopt;
            }
            // Admission went by the estimated size; a larger raster would otherwise slip past the
            // limit.
            if (slice->pixels.size() > bytes) {
                lane_error = fmt::format("measure {} exceeded its pre-admitted raster size: {} / {} bytes",
                                         column.measure_index, slice->pixels.size(), bytes);
                break;
            }
            const double width = slice->width;
            slices.push_back(MeasureSlice{std::make_shared<const gui::ColorImage>(
                                              to_color_image(*slice, static_cast<std::size_t>(hp), colours.background)),
                                          column.measure_index, width});
        }
        // Slices already painted for this lane are dropped with it: a lane is delivered without
        // error or not at all.
        if (lane_error) {
            errors.push_back(LaneError{spec.id, std::move(*lane_error)});
            continue;
        }
        LaneSlices lane;
        lane.key = spec.id;
        lane.name = spec.name;
        lane.slices = std::move(slices);
        lane.measures = quova_render::LaneMeasures{spec.id, measures};
        lane.pixels_per_unit = pixels_per_unit;
        lane.instrument_label = spec.instrument;
        lane.content_height = h;
        // The band is in pixels from the strip's own top, unlike the response's bands, which are
        // fractions of the layout's height.
        lane.band_top = 0.0;
        lane.band_bottom = std::isfinite(h) ? std::max(h, 0.0) : 0.0;
        lanes.push_back(std::move(lane));
    }
    return lanes;
}

StripResponse all_lanes_errors(const StripJobRequest& request, const std::string& message) {
    StripResponse response;
    if (request.lanes) {
        response.errors.reserve(request.lanes->size());
        for (const auto& lane : *request.lanes) {
            response.errors.push_back(LaneError{lane.id, message});
        }
    }
    response.revision = request.key.revision;
    // Echoes the window as asked, not clamped to the score, as a failed parse or layout leaves no
    // grid to clamp it by.
    response.window = {request.key.first_column, request.key.last_column};
    response.bucket = request.key.bucket;
    return response;
}

StripEngraver::StripEngraver(std::uint64_t cache_budget, std::shared_ptr<std::atomic<std::uint64_t>> cached_bytes)
    : state_(std::make_unique<State>(cache_budget, std::move(cached_bytes))) {}
// Defined here, where State is complete, as destroying the owned state requires.
StripEngraver::~StripEngraver() = default;
StripEngraver::StripEngraver(StripEngraver&&) noexcept = default;

bool StripEngraver::ready() const {
    return state_->painter.has_value();
}

std::optional<StripResponse> StripEngraver::serve(const StripJobRequest& request, const StillCurrent& current) {
    return state_->serve(request, current);
}

std::uint64_t StripEngraver::layouts_made() const {
    return state_->layouts_made;
}

}  // namespace quova_app_views_studio
