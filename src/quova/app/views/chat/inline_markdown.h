// The assistant's own inline markdown for table cells and reasoning lines: emphasis, strong, strikethrough,
// code spans, inline links, backslash escapes and `<br>`, turned into one text layout job.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/style.h"
#include "gui/text/layout.h"
#include "quova/app/support/links.h"

namespace quova_app_views_chat {

/// Fonts and colours of one kind of inline text.
struct CellStyle {
    gui::FontId font;
    gui::FontId code_font;
    gui::Color color;
    gui::Color strong_color;
    gui::Color link_color;
    gui::Color code_bg;
    /// The whole text is italic, so emphasis sets words upright.
    bool italic = false;

    /// Table body cells, from the style's Body and Monospace fonts and the active palette.
    static CellStyle body(const gui::Style& style);
};

/// A link label: its destination and the half-open range of characters it covers in the job's text.
struct CellLink {
    std::string url;
    std::pair<std::size_t, std::size_t> chars;
};

[[nodiscard]] std::pair<gui::LayoutJob, std::vector<CellLink>> inline_job(std::string_view text, const CellStyle& style,
                                                                          gui::Align halign, float wrap_width);

/// The length in characters of `<br>`, `<br/>` or `<br />` (any case) starting at `at`.
[[nodiscard]] std::optional<std::size_t> line_break_tag(const std::vector<char32_t>& chars, std::size_t at);

using quova_app_support::openable_link;

}  // namespace quova_app_views_chat
