// The texts of a page from what the score carries: credits that name their page and their types, the title,
// subtitle and composer of its metadata, and direction words written so far from their staff that they stand for
// credits. One page text is prepared, aligned at a point and kept as a page text object.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/model/score.h"

namespace stavel_layout::pipeline {

using stavel_model::identity::SourceId;
using stavel_model::notation::StyledText;

/// One text of the credit block at the top of a page.
struct PageCreditEntry {
    StyledText text;
    SourceId source;
    PageTextKind kind = PageTextKind::Credit;
};

using CreditWords = std::pair<SourceId, StyledText>;

/// The words of the credits of one type ("header", "footer", "page number", ...) shown on the page: those naming
/// it and those naming no page.
[[nodiscard]] std::vector<CreditWords> page_credit_words(std::span<const stavel_model::score::ScoreCredit> credits,
                                                         std::size_t page, std::string_view type);

/// The credit block of the page, in placing order: titles, then subtitles, then the others as collected.
[[nodiscard]] std::vector<PageCreditEntry> page_credit_entries(const stavel_model::score::Score& score,
                                                               std::size_t page);

/// Direction words more than 24 staff spaces from their staff, as credits, in score order.
[[nodiscard]] std::vector<CreditWords> detached_credit_rows(std::span<const stavel_model::score::Part> parts);

/// The pages whose credit block may hold something: the first two and every page a credit names.
[[nodiscard]] std::vector<std::size_t> pages_with_credit_rows(const stavel_model::score::Score& score);

enum class TextAlign : std::uint8_t { Left = 0, Centre = 1, Right = 2 };

/// The base size of a page text of the kind, in staff spaces; its own style scales it.
[[nodiscard]] double page_text_size(PageTextKind kind);

/// Prepares the text, puts its top at `top` with its left edge, middle or right edge at x and appends it; the box
/// of the placed text, or none when the text has no ink.
std::optional<shape::Bounds> push_page_text_at_top(std::vector<PageTextObject>& texts,
                                                   const metrics::EngravingMetrics& metrics, std::size_t page,
                                                   PageTextKind kind, const SourceId& source, const StyledText& text,
                                                   double size, double x, double top, TextAlign align);

/// The height of the text once prepared at `size`: its ink from top to bottom; none when it has no ink.
[[nodiscard]] std::optional<double> page_text_height(const metrics::EngravingMetrics& metrics, PageTextKind kind,
                                                     const StyledText& text, double size);
[[nodiscard]] inline std::optional<double> page_text_height(const metrics::EngravingMetrics& metrics, PageTextKind kind,
                                                            const StyledText& text) {
    return page_text_height(metrics, kind, text, page_text_size(kind));
}

/// The size, at most `size`, at which the text's ink is no wider than `width`: a credit too long for the room
/// between the margins is set smaller rather than run off the page. `size` itself when `width` is not positive.
[[nodiscard]] double page_text_size_within(const metrics::EngravingMetrics& metrics, PageTextKind kind,
                                           const StyledText& text, double size, double width);

}  // namespace stavel_layout::pipeline
