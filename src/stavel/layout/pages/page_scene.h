// The furniture of every page: running headers and page numbers in the top margin, the credit block under it,
// and footers and rights lines in the bottom margin; and the height each page's credit block takes.
#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <vector>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/pages/page_credits.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/score.h"

namespace stavel_layout::pipeline {

/// A row of a band of page texts.
struct BandRow {
    PageTextKind kind = PageTextKind::Header;
    SourceId source;
    StyledText text;
};

/// A band at the top or bottom of a page: its top edge (or bottom edge, anchored at the bottom) and its depth.
struct PageBand {
    bool bottom_anchored = false;
    double edge = 0.0;
    double height = 0.0;
};

/// Stacks the rows 0.5 apart, centred in the band and starting at its top edge (or ending at its bottom edge)
/// when they are deeper than it, each aligned at `x`.
void push_band_rows(std::vector<PageTextObject>& texts, const metrics::EngravingMetrics& metrics, std::size_t page,
                    std::span<const BandRow> rows, const PageBand& band, TextAlign align, double x);

/// The height of the credit block of every page that may have one, by page index, its texts kept within
/// `width` as the page scene sets them.
[[nodiscard]] std::map<std::size_t, double> credit_block_heights(const stavel_model::score::Score& score,
                                                                 const metrics::EngravingMetrics& metrics,
                                                                 bool paginated, double width);

/// The room for a credit between the page's margins.
[[nodiscard]] double credit_width(const style::LayoutStyle& style, double page_width);

/// Every page text of every page, ordered by page, kind and identity.
[[nodiscard]] std::vector<PageTextObject> build_page_scene(const stavel_model::score::Score& score,
                                                           std::span<const LayoutPage> pages,
                                                           const style::LayoutStyle& style,
                                                           const metrics::EngravingMetrics& metrics, bool paginated,
                                                           double page_width);

}  // namespace stavel_layout::pipeline
