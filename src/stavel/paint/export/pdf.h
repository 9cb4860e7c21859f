// Every page of a layout in one PDF 1.7 document, assembled as bytes with a classic cross-reference table: each
// page's display list becomes a content stream of filled paths, opacities become shared graphics states, and the
// text font is embedded once. The document is written front to back through a sink as its pages come, so that a
// long score never holds more than a few pages' content beside what the sink keeps. A page's content stream depends
// on its display list alone, so the contents of several pages may be made at once, on threads of the caller's, and
// written in page order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "stavel/layout/geometry/primitives.h"
#include "stavel/paint/export/display_list.h"

namespace stavel_paint::exports {

/// Takes the next bytes of a document in order; false stops the writing (its destination failed or the export was
/// cancelled).
using ByteSink = std::function<bool(std::span<const std::uint8_t> bytes)>;

/// Runs `count` independent jobs, `job(i)` once for every i below `count`, in any order and on any threads of its
/// own, and `alongside` once on the calling thread, and returns once all are done. The jobs share nothing but what
/// each is given, and `alongside` touches nothing the jobs read.
using JobRunner = std::function<void(std::size_t count, const std::function<void(std::size_t)>& job,
                                     const std::function<void()>& alongside)>;

/// Runs `alongside`, then the jobs one after the other, on the calling thread.
void run_jobs_in_order(std::size_t count, const std::function<void(std::size_t)>& job,
                       const std::function<void()>& alongside);

/// The alpha bytes below 255 that a document paints with: each becomes one shared graphics state.
struct PdfOpacities {
    std::array<bool, 256> used{};

    void add(Rgba colour) {
        if (colour.alpha != opaque) {
            used[colour.alpha] = true;
        }
    }
    /// Whether painting in the colour would add a graphics state not yet counted.
    [[nodiscard]] bool adds(Rgba colour) const { return colour.alpha != opaque && !used[colour.alpha]; }

    static constexpr std::uint8_t opaque = 255;
};

/// One PDF document written in order: the opening with every page's object when it is made, then each page's
/// content in page order, then the cross-reference table. Each step answers false once the sink has stopped, and
/// writes nothing more.
class PdfWriter {
  public:
    /// `pages` holds the view box of every page and `opacities` every translucent alpha that some page paints with;
    /// `points_per_staff_space` must be positive and finite.
    PdfWriter(std::vector<ViewBox> pages, const PdfOpacities& opacities, double points_per_staff_space, ByteSink sink);

    /// Writes the header and every object up to the first page's content.
    [[nodiscard]] bool open();
    /// Writes the next page's content stream; the list's view box is the one given for the page.
    [[nodiscard]] bool write_page(const PathDisplayList& list);
    /// Writes the next page's content stream made beforehand by `write_pdf_page_content` from the page's display
    /// list, whose view box is the one given for the page.
    [[nodiscard]] bool write_page_content(const ViewBox& view_box, std::string_view content);
    /// Writes the cross-reference table and the trailer once every page is written.
    [[nodiscard]] bool close();

  private:
    // Each hands its bytes to the sink until the sink stops, and nothing after that.
    void emit(std::string_view bytes);
    void begin_object();
    void emit_object(std::string_view body);
    void emit_stream_object(std::string_view dictionary, std::string_view data);

    std::vector<ViewBox> pages_;
    std::vector<std::uint8_t> opacities_;
    double scale_ = 1.0;
    ByteSink sink_;
    std::vector<std::size_t> offsets_;  ///< where each object written so far starts, by object number less one
    std::size_t written_ = 0;           ///< bytes the sink has taken
    std::size_t next_page_ = 0;
    bool stopped_ = false;
    std::string content_;  ///< the page being written; its room is kept for the next page
};

/// Writes the content stream of one page into `content`, which it clears first: the display list's paths in page
/// points, y upwards, `points_per_staff_space` to a staff space.
void write_pdf_page_content(std::string& content, const PathDisplayList& list, double points_per_staff_space);

/// The whole document of these pages in memory. The options' points per staff space must be positive and finite.
[[nodiscard]] std::vector<std::uint8_t> display_lists_to_pdf(std::span<const PathDisplayList> lists,
                                                             const PageExportOptions& options);

/// Appends one "c" line: the controls and the end point, each turned into page points with y upwards.
void write_pdf_cubic(std::string& content, stavel_layout::shape::Point control1, stavel_layout::shape::Point control2,
                     stavel_layout::shape::Point end, double page_height, double scale);

}  // namespace stavel_paint::exports
