/*
 * Draws a layout as lane strips of pixels and exports its pages as RGBA, PNG, SVG or PDF. A strip
 * goes through LanePainter onto a canvas; a page becomes a list of coloured outlines that the
 * exporters then rasterise or write out. Both routes check the layout's font context first and
 * then take sorted data from a mutex-guarded memo of the layout used last. Page drawing relies on
 * checks made by its callers: the page index, the page extents and a memo that holds the page
 * buckets.
 */
#include "stavel/paint/painter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "base/overloaded.h"
#include "stavel/paint/draw/canvas.h"
#include "stavel/paint/export/pdf.h"
#include "stavel/paint/export/raster.h"
#include "stavel/paint/export/svg.h"
#include "stavel/paint/paint/lane_painter.h"
#include "stavel/paint/paint/layout_lookup.h"

namespace stavel_paint {

namespace scene = stavel_layout::scene;
using stavel_layout::LayoutScore;

// Data derived from one layout, kept between calls so that drawing many slices or pages sorts the
// work once. The identity and lookup are set when the memo is made, while work and pages stay null
// until memo() is asked for them, so a reader must have requested the part it dereferences.
struct Painter::LayoutMemo {
    /// Which layout the memo is of.
    struct Identity {
        // Held so that a list's address names it for as long as the memo lives.
        std::shared_ptr<const void> objects;
        std::shared_ptr<const void> paint;
        std::shared_ptr<const void> placed;
        std::shared_ptr<const void> page_texts;
        // Covers what the four addresses cannot: numbers stored directly in the layout, which can
        // change while the shared lists stay the same objects.
        std::vector<std::uint64_t> signature;

        // Lists are compared by address, not content, so an equal list at another address merely
        // costs a rebuild. The signature is compared last, when all four addresses already match.
        [[nodiscard]] bool same(const Identity& other) const {
            return objects == other.objects && paint == other.paint && placed == other.placed &&
                   page_texts == other.page_texts && signature == other.signature;
        }
    };

    /// One scene paint placed on its page: where its lane-relative outline moves to.
    struct PagePaint {
        // Index into the layout's scene paint list. The memo keeps no copy of the primitive, so it
        // must be used with a layout whose list is the one it was sorted from.
        std::size_t paint = 0;
        double dx = 0.0;
        double dy = 0.0;
        // Passed to geometry_path as the outline's offset. dy has the same value subtracted, so
        // the two must change together.
        double lane_top = 0.0;
    };

    /// The paints and page texts of every page, in paint order.
    struct PageBuckets {
        // The outer index is the page. Both members have an entry for each layout page, empty
        // where nothing falls on it, so a checked page index is valid in either.
        std::vector<std::vector<PagePaint>> paint;
        std::vector<std::vector<std::size_t>> texts;
    };

    // Set before the memo is published and left alone afterwards; a different layout gets a new
    // memo rather than an updated one.
    Identity identity;
    std::shared_ptr<const paint::LayoutLookup> lookup;
    std::shared_ptr<const paint::PaintWorkIndex> work;  // sorted on the first slice
    std::shared_ptr<const PageBuckets> pages;           // sorted on the first page
};

namespace {

/// The pages of a PDF whose display lists are held together while their content streams are made: enough to keep a
/// few threads busy, few enough that a long score never holds much more than its layout.
constexpr std::size_t kPdfPagesMadeTogether = 8;

/// One round of a PDF's pages: their display lists and, once made, their content streams.
struct PdfRound {
    std::vector<exports::PathDisplayList> lists;
    // Slot i belongs to lists[i]. The vector is sized before the jobs start, so each job can fill
    // its own slot without a reallocation moving the others.
    std::vector<std::string> contents;
};

/// Everything of a layout that its sorted work depends on besides the shared lists: the numbers of its measures,
/// systems, pages, lanes, part groups and staff placements and visibilities, as bit patterns.
std::vector<std::uint64_t> layout_signature(const LayoutScore& layout) {
    std::vector<std::uint64_t> s;
    // Bit patterns make the comparison exact and let a NaN match itself, which comparing doubles
    // would not. The price is that 0.0 and -0.0 differ, which causes no more than an extra
    // rebuild.
    auto add = [&](double value) { s.push_back(std::bit_cast<std::uint64_t>(value)); };
    auto count = [&](std::size_t value) { s.push_back(value); };
    // Each list is preceded by its length, so entries cannot slide from one list into the next and
    // give two different layouts the same sequence.
    count(layout.measures.size());
    for (const auto& m : layout.measures) {
        count(m.index);
        count(m.system);
        add(m.x);
        add(m.width);
        add(m.content_x_start);
        add(m.content_x_end);
    }
    count(layout.systems.size());
    for (const auto& system : layout.systems) {
        count(system.index);
        count(system.page);
        add(system.x_origin);
        add(system.y_origin);
        add(system.page_x);
        add(system.page_y);
    }
    count(layout.pages.size());
    for (const auto& page : layout.pages) {
        add(page.y_offset);
        add(page.height);
    }
    add(layout.page_width);
    count(layout.lanes.size());
    for (const auto& lane : layout.lanes) {
        add(lane.top);
        add(lane.bottom);
        count(lane.staff_offsets.size());
        for (const double offset : lane.staff_offsets) {
            add(offset);
        }
    }
    count(layout.part_groups.size());
    for (const auto& group : layout.part_groups) {
        // Shifted by one so that an absent value differs from zero: no group gives 0, group 0
        // gives 1, group 3 gives 4. The barline below is encoded the same way.
        count(group.group ? *group.group + 1 : 0);
        count(group.first_part);
        count(group.last_part);
        count(group.barline ? static_cast<std::size_t>(*group.barline) + 1 : 0);
        count(static_cast<std::size_t>(group.symbol));
        add(group.x);
        add(group.top);
        add(group.bottom);
    }
    count(layout.staff_placements.size());
    for (const auto& p : layout.staff_placements) {
        count(p.system);
        count(p.lane);
        count(p.staff);
        count(p.visible ? 1 : 0);
        add(p.staff_y);
        add(p.staff_lane_y);
    }
    count(layout.measure_visibilities.size());
    for (const auto& v : layout.measure_visibilities) {
        count(v.system);
        count(v.lane);
        count(v.measure);
        count(v.staff);
        count(v.visible ? 1 : 0);
    }
    return s;
}

// Assigns each scene paint to a page through its owner object: the owner names the system and the
// system names the page. Indices are pushed in ascending order, so every bucket keeps the layout's
// paint order and later paints still cover earlier ones.
Painter::LayoutMemo::PageBuckets sort_into_pages(const LayoutScore& layout, const paint::LayoutLookup& lookup) {
    Painter::LayoutMemo::PageBuckets buckets;
    buckets.paint.resize(layout.pages.size());
    buckets.texts.resize(layout.pages.size());
    if (layout.scene.paint && layout.scene.objects) {
        const auto& objects = *layout.scene.objects;
        const auto& paint = *layout.scene.paint;
        for (std::size_t i = 0; i < paint.size(); ++i) {
            // A paint whose owner, system, lane or page index is out of range is left out, since
            // the lookups that follow index without checking.
            if (paint[i].owner >= objects.size()) {
                continue;
            }
            const auto& owner = objects[paint[i].owner].owner;
            if (owner.system >= layout.systems.size() || owner.lane >= layout.lanes.size()) {
                continue;
            }
            const stavel_layout::LayoutSystem& system = layout.systems[owner.system];
            if (system.page >= layout.pages.size()) {
                continue;
            }
            const double lane_top = layout.lanes[owner.lane].top;
            // A system can place a lane at its own height; where the lookup has none, the lane's
            // strip position serves.
            const double lane_y = lookup.system_lane_y(owner.system, owner.lane).value_or(lane_top);
            // Moves strip x to page x: with x_origin 200 and page_x 10, a point at 230 lands at
            // 40. For dy, take lane_y 30, page_y 110, y_origin 20, lane_top 12 and y_offset 100:
            // the shift is 30 + 110 - 20 - 12 - 100 = 8.
            const double dx = system.page_x - system.x_origin;
            // Scene y is relative to the lane's origin; systems and pages share one vertical space.
            const double dy = lane_y + system.page_y - system.y_origin - lane_top - layout.pages[system.page].y_offset;
            buckets.paint[system.page].push_back({i, dx, dy, lane_top});
        }
    }
    if (layout.page_texts) {
        for (std::size_t i = 0; i < layout.page_texts->size(); ++i) {
            const auto page = (*layout.page_texts)[i].page;
            // A text that names a page the layout does not have is dropped.
            if (page < buckets.texts.size()) {
                buckets.texts[page].push_back(i);
            }
        }
    }
    return buckets;
}

// The explicit finiteness test is needed because infinity would pass the comparison with zero.
bool positive_finite(double value) {
    return std::isfinite(value) && value > 0.0;
}

/// Moves every point of the commands.
void translate(std::vector<exports::PathCommand>& commands, double dx, double dy) {
    for (exports::PathCommand& command : commands) {
        std::visit(base::overloaded{
                       [&](exports::MoveTo& c) {
                           c.x += dx;
                           c.y += dy;
                       },
                       [&](exports::LineTo& c) {
                           c.x += dx;
                           c.y += dy;
                       },
                       [&](exports::QuadTo& c) {
                           // Control points shift along with the end point; moving the end point
                           // alone would change the curve's shape.
                           c.x1 += dx;
                           c.y1 += dy;
                           c.x += dx;
                           c.y += dy;
                       },
                       [&](exports::CubicTo& c) {
                           c.x1 += dx;
                           c.y1 += dy;
                           c.x2 += dx;
                           c.y2 += dy;
                           c.x += dx;
                           c.y += dy;
                       },
                       [](exports::Close&) {},
                   },
                   command);
    }
}

/// A path with a coordinate that is not finite cannot be drawn, and written out it would corrupt an SVG or PDF.
bool all_finite(const std::vector<exports::PathCommand>& commands) {
    auto finite = [](std::initializer_list<double> values) {
        return std::ranges::all_of(values, [](double v) { return std::isfinite(v); });
    };
    return std::ranges::all_of(commands, [&](const exports::PathCommand& command) {
        return std::visit(base::overloaded{
                              [&](const exports::MoveTo& c) {
                                  return finite({c.x, c.y});
                              },
                              [&](const exports::LineTo& c) {
                                  return finite({c.x, c.y});
                              },
                              [&](const exports::QuadTo& c) {
                                  return finite({c.x1, c.y1, c.x, c.y});
                              },
                              [&](const exports::CubicTo& c) {
                                  return finite({c.x1, c.y1, c.x2, c.y2, c.x, c.y});
                              },
                              [](const exports::Close&) { return true; },
                          },
                          command);
    });
}

// Indexes the page without a range check, so callers must have checked page_index. The test
// matters for the view box and for culling, which both use these extents.
base::Result<void, PaintError> check_page_extents(const LayoutScore& layout, std::size_t page_index) {
    if (!positive_finite(layout.page_width) || !positive_finite(layout.pages[page_index].height)) {
        return base::fail(PaintError::invalid_export_options("view-box extents must be positive and finite"));
    }
    return {};
}

/// A page's view box: its full width and height, from its top-left corner.
exports::ViewBox page_view_box(const LayoutScore& layout, std::size_t page_index) {
    return {0.0, 0.0, layout.page_width, layout.pages[page_index].height};
}

// Copies the shared pointers, so an identity stored in the memo keeps those lists alive even after
// the caller's layout is gone. Building it walks the layout's measures, systems, lanes and
// placements on each call, which is still done when the memo matches.
Painter::LayoutMemo::Identity identity_of(const LayoutScore& layout) {
    return {layout.scene.objects, layout.scene.paint, layout.scene.placed_elements, layout.page_texts,
            layout_signature(layout)};
}

}  // namespace

// The mutex lives on the heap because std::mutex cannot be moved, and Painter must be movable to
// be returned from create().
Painter::Painter(font::FontContext font)
    : font_(std::make_unique<font::FontContext>(std::move(font))), memo_mutex_(std::make_unique<std::mutex>()) {}
// Moving leaves the source with null font and mutex pointers, so a moved-from painter may be
// assigned to or destroyed but not drawn with.
Painter::Painter(Painter&&) noexcept = default;
Painter& Painter::operator=(Painter&&) noexcept = default;
Painter::~Painter() = default;

base::Result<Painter, PaintError> Painter::create() {
    auto font = TRY(font::FontContext::load_with_metadata_json_and_overrides(0, font::leland_metadata_json(),
                                                                             std::nullopt, std::nullopt));
    return Painter(std::move(font));
}

// Comes first in the drawing and export calls, before the memo is touched, because work sorted
// with this painter's font would not fit a layout measured with another.
base::Result<void, PaintError> Painter::check_font_context(const LayoutScore& layout) const {
    if (!(layout.font_context == font_->context_id())) {
        return base::fail(PaintError::font_context_mismatch(layout.font_context, font_->context_id()));
    }
    return {};
}

// Returns the memo for this layout, replacing the stored one when the identity differs. There is a
// single slot, so alternating between two layouts rebuilds on each switch. The returned pointer
// shares ownership, so a caller can keep drawing from its memo while another thread replaces the
// slot.
std::shared_ptr<const Painter::LayoutMemo> Painter::memo(const LayoutScore& layout, bool with_work,
                                                         bool with_pages) const {
    LayoutMemo::Identity identity = identity_of(layout);
    // Held while the parts are built too, so threads asking for the same part wait for one build
    // instead of repeating it. The signature is computed before the lock to keep that walk outside
    // it.
    std::lock_guard lock(*memo_mutex_);
    if (!memo_ || !memo_->identity.same(identity)) {
        auto fresh = std::make_shared<LayoutMemo>();
        fresh->identity = std::move(identity);
        fresh->lookup = std::make_shared<paint::LayoutLookup>(layout);
        memo_ = std::move(fresh);
    }
    // A part is assigned once and never replaced within a memo. A caller may therefore read the
    // parts it asked for after the lock is released, but not one it did not ask for, which another
    // thread may be setting at that moment.
    if (with_work && !memo_->work) {
        memo_->work = std::make_shared<paint::PaintWorkIndex>(paint::PaintWorkIndex::build(layout, *font_, true));
    }
    if (with_pages && !memo_->pages) {
        memo_->pages = std::make_shared<LayoutMemo::PageBuckets>(sort_into_pages(layout, *memo_->lookup));
    }
    return memo_;
}

// ---- Lane strips ----

base::Result<RgbaSlice, PaintError> Painter::render_slice(const LayoutScore& layout, std::size_t lane_index,
                                                          const SliceColumn& column, const SliceColours& colours,
                                                          double scale) const {
    TRY(check_font_context(layout));
    // `parts` stays in scope until the slice is drawn, which keeps the work index passed by
    // reference below alive even if the memo is replaced meanwhile.
    const auto parts = memo(layout, true, false);
    return render_slice_with(layout, lane_index, column, colours, scale, *parts->work, parts->lookup, nullptr);
}

base::Result<RgbaSlice, PaintError> Painter::render_slice_impl(const LayoutScore& layout, std::size_t lane_index,
                                                               const SliceColumn& column, const SliceColours& colours,
                                                               double scale, const paint::PaintWorkIndex& work,
                                                               const CollisionOverlayStyle* overlay) const {
    TRY(check_font_context(layout));
    // The work index comes from the caller, so the memo is asked for neither work nor pages and
    // supplies just the lookup.
    return render_slice_with(layout, lane_index, column, colours, scale, work, memo(layout, false, false)->lookup,
                             overlay);
}

base::Result<RgbaSlice, PaintError> Painter::render_slice_with(const LayoutScore& layout, std::size_t lane_index,
                                                               const SliceColumn& column, const SliceColours& colours,
                                                               double scale, const paint::PaintWorkIndex& work,
                                                               std::shared_ptr<const paint::LayoutLookup> lookup,
                                                               const CollisionOverlayStyle* overlay) const {
    TRY(check_font_context(layout));
    if (!positive_finite(scale)) {
        return base::fail(PaintError::invalid_scale(scale));
    }
    // The lane and measure checks must precede the height calculation and the painter, which use
    // both indices directly.
    if (lane_index >= layout.lanes.size()) {
        return base::fail(PaintError::lane_out_of_range(lane_index));
    }
    if (column.measure_index >= layout.measures.size()) {
        return base::fail(PaintError::column_measure_out_of_range(column.measure_index));
    }
    const stavel_layout::lanes::LayoutLane& lane = layout.lanes[lane_index];
    // std::round rounds halves away from zero.
    const double pixel_height = std::round((lane.bottom - lane.top) * scale);
    // Written as a negated range so that a NaN height fails as well. The check has to come before
    // the casts, because converting an out-of-range double to an unsigned integer is undefined. No
    // usable size exists at this point, hence the 0 by 0 in the error.
    if (!(pixel_height >= 0.0 && pixel_height <= std::numeric_limits<std::uint32_t>::max()) || column.width < 0) {
        return base::fail(PaintError::pixmap_allocation(0, 0));
    }
    const auto width = static_cast<std::uint32_t>(column.width);
    const auto height = static_cast<std::uint32_t>(pixel_height);
    auto pixmap = draw::Pixmap::create(width, height);
    if (!pixmap) {
        return base::fail(PaintError::pixmap_allocation(width, height));
    }
    // The background goes in before anything is drawn, as filling later would wipe the ink.
    pixmap->fill(draw::Colour::from_rgba(colours.background));
    draw::Canvas canvas(*pixmap, static_cast<float>(scale), -static_cast<float>(column.x), static_cast<float>(lane.top),
                        draw::Colour::from_rgba(colours.ink));
    paint::LanePainter painter(layout, lane_index, *font_, std::move(lookup));
    painter.with_work(work);
    painter.measure = column.measure_index;
    // The column is given in pixels and the painter takes layout units. With x 400, width 200 and
    // scale 8 the range is 50 to 75, and layout x 50 lands at 50 * 8 - 400 = 0, the slice's left
    // edge.
    const double x_min = static_cast<double>(column.x) / scale;
    const double x_max = (static_cast<double>(column.x) + static_cast<double>(column.width)) / scale;
    painter.paint(canvas, x_min, x_max);
    // Drawn after the lane so that the marks lie on top of the ink.
    if (overlay != nullptr) {
        paint_collision_overlay(canvas, layout, lane_index, *overlay, x_min, x_max);
    }
    return RgbaSlice{pixmap->premultiplied_rgba(), width, height};
}

base::Result<stavel_core::grid::ColumnGrid, PaintError> Painter::grid(const LayoutScore& layout, double scale) const {
    TRY(check_font_context(layout));
    if (!positive_finite(scale)) {
        return base::fail(PaintError::invalid_scale(scale));
    }
    const auto geometry = layout.measure_geometry();
    // The strip width is scaled to pixels, matching the pixel columns that the slice functions
    // take: a strip of 500 units at scale 8 is 4000 pixels wide.
    auto grid = stavel_core::grid::ColumnGrid::build(geometry, scale * layout.strip_width);
    if (!grid) {
        return base::fail(PaintError::grid(std::move(grid).error()));
    }
    return std::move(*grid);
}

double Painter::scale_for_bucket(const LayoutScore& layout, std::int32_t bucket) const {
    double tallest = 0.0;
    for (const auto& lane : layout.lanes) {
        const double extent = lane.bottom - lane.top;
        if (!std::isnan(extent)) {
            tallest = std::max(tallest, extent);
        }
    }
    const double pixels = 120.0 * std::pow(1.25, bucket);
    // Without a lane of positive height there is nothing to divide by, so the bucket's pixel count
    // itself becomes the scale.
    return tallest > 0.0 ? pixels / tallest : pixels;
}

// ---- Pages ----

void Painter::visit_page_paths(const LayoutScore& layout, const LayoutMemo& memo, std::size_t page_index,
                               const exports::PageExportOptions& options, const PathWanted& wanted,
                               const PathTaker& take) const {
    // Walks a page in drawing order: background, scene paint, then page texts. For each primitive
    // `wanted` is asked about the colour before the costly outline is built, and `take` receives
    // the outlines that survive. The display list and the PDF's opacity count share this walk, so
    // both see the same set of paths.
    const double w = layout.page_width;
    const double h = layout.pages[page_index].height;
    if (options.background && wanted(*options.background)) {
        take({exports::MoveTo{0, 0}, exports::LineTo{w, 0}, exports::LineTo{w, h}, exports::LineTo{0, h},
              exports::Close{}},
             *options.background);
    }
    auto add = [&](const scene::PaintGeometry& geometry, double offset, double dx, double dy,
                   const std::optional<exports::Rgba>& paint_colour) {
        // A primitive without a colour of its own takes the ink colour from the options.
        const exports::Rgba colour = paint_colour.value_or(options.ink_color);
        if (!wanted(colour)) {
            return;
        }
        auto path = exports::geometry_path(*font_, geometry, offset);
        if (!path) {
            return;
        }
        translate(*path, dx, dy);
        // The finiteness test runs first, so the intersection test never compares NaN or infinite
        // coordinates. The outline must already be moved, because the box it is tested against is
        // the page's, with its corner at 0, 0.
        if (!all_finite(*path) || !exports::path_intersects(*path, 0.0, 0.0, w, h)) {
            return;
        }
        take(std::move(*path), colour);
    };
    // The buckets hold scene paint only when the layout has a paint list.
    const LayoutMemo::PageBuckets& pages = *memo.pages;
    for (const LayoutMemo::PagePaint& placed : pages.paint[page_index]) {
        const scene::PaintPrimitive& primitive = (*layout.scene.paint)[placed.paint];
        add(primitive.geometry, placed.lane_top, placed.dx, placed.dy, primitive.colour);
    }
    // Page texts carry positions in the vertical space shared by all pages, so they need no lane
    // offset or x shift, just the page's own offset removed. With y_offset 100, a text at y 105 is
    // drawn at 5.
    const double page_y = layout.pages[page_index].y_offset;
    for (const std::size_t text : pages.texts[page_index]) {
        const auto& object = (*layout.page_texts)[text];
        if (!object.primitives) {
            continue;
        }
        for (const auto& primitive : *object.primitives) {
            add(primitive.geometry, 0.0, 0.0, -page_y, primitive.colour);
        }
    }
}

// Collects every visible path of the page, accepting all colours. The memo must have been
// requested with pages, and the index and extents must already be checked.
exports::PathDisplayList Painter::page_display_list(const LayoutScore& layout, const LayoutMemo& memo,
                                                    std::size_t page_index,
                                                    const exports::PageExportOptions& options) const {
    std::vector<exports::PathPrimitive> primitives;
    visit_page_paths(
        layout, memo, page_index, options, [](exports::Rgba) { return true; },
        [&](std::vector<exports::PathCommand> path, exports::Rgba colour) {
            primitives.push_back({stavel_layout::shape::share(std::move(path)), colour});
        });
    return {stavel_layout::shape::share(std::move(primitives)), page_view_box(layout, page_index)};
}

base::Result<exports::PathDisplayList, PaintError> Painter::build_page_display_list(
    const LayoutScore& layout, std::size_t page_index, const exports::PageExportOptions& options) const {
    TRY(check_font_context(layout));
    TRY(exports::check_export_options(options));
    // Has to come before check_page_extents, which indexes the page directly.
    if (page_index >= layout.pages.size()) {
        return base::fail(PaintError::page_out_of_range(page_index));
    }
    TRY(check_page_extents(layout, page_index));
    const auto parts = memo(layout, false, true);
    return page_display_list(layout, *parts, page_index, options);
}

base::Result<RgbaImage, PaintError> Painter::export_page_rgba(const LayoutScore& layout, std::size_t page_index,
                                                              const exports::PageExportOptions& options) const {
    const auto list = TRY(build_page_display_list(layout, page_index, options));
    const auto pixmap = TRY(exports::rasterize_display_list(list, options));
    return RgbaImage{pixmap.premultiplied_rgba(), pixmap.width(), pixmap.height()};
}

base::Result<std::vector<std::uint8_t>, PaintError> Painter::export_page_png(
    const LayoutScore& layout, std::size_t page_index, const exports::PageExportOptions& options) const {
    const auto list = TRY(build_page_display_list(layout, page_index, options));
    const auto pixmap = TRY(exports::rasterize_display_list(list, options));
    // The encoder reports failure as text, which png_encoding wraps into the painter's own error
    // type.
    auto png = draw::encode_png(pixmap);
    if (!png) {
        return base::fail(PaintError::png_encoding(std::move(png).error()));
    }
    return std::move(*png);
}

base::Result<std::string, PaintError> Painter::export_page_svg(const LayoutScore& layout, std::size_t page_index,
                                                               const exports::PageExportOptions& options) const {
    const auto list = TRY(build_page_display_list(layout, page_index, options));
    const double s = options.points_per_staff_space;
    // Both factors may be positive and finite while their product overflows to infinity or
    // underflows to zero, so the product is tested as well.
    if (!positive_finite(list.view_box.width * s) || !positive_finite(list.view_box.height * s)) {
        return base::fail(PaintError::invalid_export_options("physical SVG dimensions must be positive and finite"));
    }
    return exports::display_list_to_svg(list, options);
}

// Streams the document to the sink instead of building it in memory. Validation of the whole
// layout comes first, then a pass that counts translucent colours, then the pages in rounds. If
// the sink stops taking bytes the result is output_stopped, and whatever was already sent stays
// sent.
base::Result<void, PaintError> Painter::write_pdf(const LayoutScore& layout, const exports::PageExportOptions& options,
                                                  const exports::ByteSink& sink,
                                                  const exports::JobRunner& run_jobs) const {
    TRY(check_font_context(layout));
    if (layout.pages.empty()) {
        return base::fail(
            PaintError::invalid_export_options("PDF export requires a paginated layout with at least one page"));
    }
    TRY(exports::check_export_options(options));
    std::vector<exports::ViewBox> pages;
    // All pages are checked before the writer exists, so a bad last page fails the export before
    // any byte has been written.
    for (std::size_t page = 0; page < layout.pages.size(); ++page) {
        TRY(check_page_extents(layout, page));
        pages.push_back(page_view_box(layout, page));
    }
    const auto parts = memo(layout, false, true);
    // The graphics states come before the pages in the document, so the translucent colours are counted first;
    // only a colour not yet counted has its outline built, to see whether it reaches the page.
    exports::PdfOpacities opacities;
    for (std::size_t page = 0; page < layout.pages.size(); ++page) {
        visit_page_paths(
            layout, *parts, page, options, [&](exports::Rgba colour) { return opacities.adds(colour); },
            [&](const std::vector<exports::PathCommand>&, exports::Rgba colour) { opacities.add(colour); });
    }
    exports::PdfWriter writer(std::move(pages), opacities, options.points_per_staff_space, sink);
    // `going` records whether the sink still accepts bytes. Once it turns false nothing more is
    // written, and the loop ends after the current round.
    bool going = writer.open();
    const std::size_t page_count = layout.pages.size();
    // Fills a round with up to eight pages from `first`; with 20 pages the rounds cover 0 to 7, 8
    // to 15 and 16 to 19. Clearing the lists discards the round's previous pages, so those must
    // have been written already.
    auto paint_round = [&](PdfRound& round, std::size_t first) {
        round.lists.clear();
        for (std::size_t page = first; page < std::min(page_count, first + kPdfPagesMadeTogether); ++page) {
            round.lists.push_back(page_display_list(layout, *parts, page, options));
        }
        round.contents.resize(round.lists.size());
    };
    auto write_round = [&](const PdfRound& round) {
        for (std::size_t i = 0; going && i < round.lists.size(); ++i) {
            going = writer.write_page_content(round.lists[i].view_box, round.contents[i]);
        }
    };
    // While one round's contents are made, the round before it goes out and the one after it is painted.
    std::array<PdfRound, 2> rounds;
    // The first round is painted up front because there is no earlier round during whose jobs it
    // could be done.
    paint_round(rounds[0], 0);
    std::size_t round = 0;
    // The two slots swap roles each time: the round made now is the one written during the next
    // pass. run_jobs must not return before its jobs and the side task are done, since both
    // capture these locals by reference and the next pass reuses the slots.
    for (std::size_t first = 0; going && first < page_count; first += kPdfPagesMadeTogether, ++round) {
        PdfRound& made = rounds[round % 2];
        PdfRound& beside = rounds[(round + 1) % 2];
        run_jobs(
            made.lists.size(),
            [&](std::size_t i) {
                // Written on the job's own stack and moved back: neighbouring contents share cache lines, and a
                // job appending to its slot in place would fight every other job for them.
                std::string content = std::move(made.contents[i]);
                exports::write_pdf_page_content(content, made.lists[i], options.points_per_staff_space);
                made.contents[i] = std::move(content);
            },
            [&] {
                // Writing must precede painting here, as paint_round overwrites the very slot
                // being written. On the first pass the slot is still empty and there is nothing to
                // write.
                if (first > 0) {
                    write_round(beside);
                }
                if (going && first + kPdfPagesMadeTogether < page_count) {
                    paint_round(beside, first + kPdfPagesMadeTogether);
                }
            });
    }
    // The last round made has no later pass to write it. `round` has been advanced once more by
    // then, so the slot is (round + 1) % 2: after three rounds it is 4 % 2 = 0, the slot that held
    // pages 16 to 19.
    if (going) {
        write_round(rounds[(round + 1) % 2]);
    }
    // close() runs only if all earlier writes were accepted; its own failure is reported the same
    // way.
    if (!(going && writer.close())) {
        return base::fail(PaintError::output_stopped());
    }
    return {};
}

base::Result<std::vector<std::uint8_t>, PaintError> Painter::export_pdf(
    const LayoutScore& layout, const exports::PageExportOptions& options) const {
    std::vector<std::uint8_t> pdf;
    TRY(write_pdf(layout, options, [&](std::span<const std::uint8_t> bytes) {
        pdf.insert(pdf.end(), bytes.begin(), bytes.end());
        // A vector in memory never asks the writer to stop; running out of memory would surface as
        // an exception instead.
        return true;
    }));
    return pdf;
}

// ---- Collision overlay ----

void paint_collision_overlay(draw::Canvas& canvas, const LayoutScore& layout, std::size_t lane_index,
                             const CollisionOverlayStyle& style, double x_min, double x_max) {
    // The overlay is a debugging aid, so an unusable style or lane draws nothing rather than
    // failing the slice. A marker size of zero is allowed.
    if (!positive_finite(style.line_width) || !std::isfinite(style.marker_half_size) || style.marker_half_size < 0.0 ||
        lane_index >= layout.lanes.size()) {
        return;
    }
    const scene::EngravingDebugScene debug = layout.scene.debug_scene();
    if (!debug.collisions || !debug.objects) {
        return;
    }
    const double lane_top = layout.lanes[lane_index].top;
    const auto& objects = layout.scene.objects;
    auto in_lane = [&](const stavel_layout::collision::CollisionParticipant& p) {
        // The scene's object list decides the lane when it contains the participant; the owner
        // stored in the collision record is the fallback for an id beyond the list.
        if (objects && p.id < objects->size()) {
            return (*objects)[p.id].owner.lane == lane_index;
        }
        return p.owner.lane == lane_index;
    };
    auto debug_object = [&](std::uint64_t id) -> const scene::DebugObject* {
        const auto& list = *debug.objects;
        // Ids usually equal positions when the list is complete, so that slot is tried first; the
        // search handles a list where they do not match, and null means the object is absent.
        if (id < list.size() && list[id].id == id) {
            return &list[id];
        }
        const auto found = std::ranges::find(list, id, &scene::DebugObject::id);
        return found == list.end() ? nullptr : &*found;
    };
    const double w = style.line_width;
    for (const auto& record : *debug.collisions) {
        // A collision between lanes appears in the strips of both, but each strip outlines just
        // its own participant.
        if (!in_lane(record.first) && !in_lane(record.second)) {
            continue;
        }
        const exports::Rgba colour =
            std::visit(base::overloaded{
                           [&](const stavel_layout::collision::Moved&) { return style.moved; },
                           [&](const stavel_layout::collision::AllowedContact&) { return style.allowed_contact; },
                           [&](const stavel_layout::collision::Unresolved&) { return style.other; },
                       },
                       record.cause);
        // Set for the whole record, so the outlines and the cross share the colour of its cause.
        // The canvas keeps the last colour after the function returns.
        canvas.color = draw::Colour::from_rgba(colour);
        for (const auto* participant : {&record.first, &record.second}) {
            if (!in_lane(*participant)) {
                continue;
            }
            const scene::DebugObject* object = debug_object(participant->id);
            // Objects wholly outside the x range are skipped, while touching an edge counts as
            // inside. The negated form also skips bounds that are NaN.
            if (object == nullptr || !(object->bounds.max_x >= x_min && object->bounds.min_x <= x_max) ||
                !object->regions) {
                continue;
            }
            for (const auto& region : *object->regions) {
                if (!region.contours) {
                    continue;
                }
                for (const auto& contour : *region.contours) {
                    if (!contour || contour->empty()) {
                        continue;
                    }
                    const auto& points = *contour;
                    for (std::size_t i = 0; i < points.size(); ++i) {
                        const auto& a = points[i];
                        // Wraps the last point round to the first to close the contour: with four
                        // points, i = 3 joins point 3 to point 0.
                        const auto& b = points[(i + 1) % points.size()];
                        canvas.stroke_line(a.x, a.y + lane_top, b.x, b.y + lane_top, w);
                    }
                }
            }
        }
        // The cross marks the collision point itself and is drawn even when neither outline was,
        // with no test against the x range. Like the contours, it is shifted by lane_top, because
        // debug coordinates are relative to the lane's top.
        const double h = style.marker_half_size;
        const double x = record.at.x;
        const double y = record.at.y + lane_top;
        canvas.stroke_line(x - h, y, x + h, y, w);
        canvas.stroke_line(x, y - h, x, y + h, w);
    }
}

}  // namespace stavel_paint
